"""The values difrak_scans returns: a Measurement of Scans."""

from __future__ import annotations

from collections.abc import Iterator
from typing import TYPE_CHECKING, Any, Literal, overload

import numpy as np
import numpy.typing as npt

if TYPE_CHECKING:
    import pandas
    import polars
    import xarray

FloatArray = npt.NDArray[np.float64]

# The statuses of a scan that finished (XRDML "Completed", Bruker RAW "done").
_COMPLETE = frozenset({"completed", "done"})


def _read_only(array: FloatArray | None) -> FloatArray | None:
    if array is not None:
        array.flags.writeable = False
    return array


class Scan:
    """One scan: positions ``x``, intensities ``y``, uncertainties ``e`` (or None), the scan's
    ``axis`` and ``unit`` (None where the file does not say) and its metadata ``meta``.

    Whatever the format, ``axis`` is one of ``2theta``, ``omega``, ``theta``, ``chi``, ``phi``,
    ``psi``, ``q``, ``d``, ``tof``, ``energy``, ``x``, ``y``, ``z``, ``time``, ``temperature`` and
    ``unit`` one of ``deg``, ``rad``, ``1/A``, ``1/nm``, ``A``, ``nm``, ``mm``, ``us``, ``ms``,
    ``s``, ``K``, ``keV``, ``eV``; ``meta["axis_label"]`` keeps the file's own word for the axis
    and ``meta["scan_mode"]`` a coupled scan's mode (``2Theta-Omega``, ``Gonio``...).

    The arrays are read-only float64 arrays over the reader's own memory (no copy). ``meta``
    holds the scan's ``wavelength`` (Å, Kα1) when the file gives one, also where the file states
    it once for all scans: a scan converts and writes on its own, without its measurement.

    ``to``, ``per_second``, ``with_esd`` and ``between`` return a new Scan and leave this one as
    it is.
    """

    __slots__ = ("x", "y", "e", "axis", "unit", "meta")

    x: FloatArray
    y: FloatArray
    e: FloatArray | None
    axis: str | None
    unit: str | None
    meta: dict[str, Any]

    def __init__(
        self,
        x: FloatArray,
        y: FloatArray,
        e: FloatArray | None = None,
        axis: str | None = None,
        unit: str | None = None,
        meta: dict[str, Any] | None = None,
    ) -> None:
        self.x = x
        self.y = y
        self.e = e
        self.axis = axis
        self.unit = unit
        self.meta = {} if meta is None else meta

    def __len__(self) -> int:
        return len(self.x)

    def to(
        self,
        axis: Literal["2theta", "q", "d"],
        wavelength: float | None = None,
        *,
        difc: float | None = None,
        difa: float | None = None,
        zero: float | None = None,
    ) -> Scan:
        """The scan on ``2theta`` (deg), ``q`` (1/Å) or ``d`` (Å), in increasing x order; points
        with no value there are dropped. See ``difrak_scans._convert.to`` for the rules."""
        from ._convert import to

        return to(self, axis, wavelength, difc=difc, difa=difa, zero=zero)

    def per_second(self) -> Scan:
        """Counts per second, from counts and ``meta["time_per_step"]`` (seconds per point)."""
        from ._convert import per_second

        return per_second(self)

    def with_esd(self, rule: Literal["sqrt"] = "sqrt") -> Scan:
        """This scan where it has uncertainties, else one with e = √counts."""
        from ._convert import with_esd

        return with_esd(self, rule)

    def between(self, lo: float | None = None, hi: float | None = None) -> Scan:
        """The points with ``lo <= x <= hi`` (an end left open when None)."""
        from ._convert import between

        return between(self, lo, hi)

    def to_pandas(self) -> pandas.DataFrame:
        """The points as a DataFrame with columns ``x``, ``y``, ``e`` (NaN where the scan has no
        uncertainties); ``attrs`` holds ``axis``, ``unit`` and ``meta``. Needs pandas."""
        from ._tables import scan_frame

        return scan_frame(self)

    def to_polars(self) -> polars.DataFrame:
        """The points as a polars DataFrame with columns ``x``, ``y``, ``e`` (null where the
        scan has no uncertainties). Needs polars."""
        from ._tables import scan_polars

        return scan_polars(self)

    def __repr__(self) -> str:
        axis = self.axis if self.axis is not None else "x"
        unit = f" {self.unit}" if self.unit is not None else ""
        if len(self.x):
            span = f" {float(self.x[0])!r}..{float(self.x[-1])!r}{unit},"
        else:
            span = ""
        points = "point" if len(self.x) == 1 else "points"
        return f"<Scan {axis}{span} {len(self.x)} {points}>"

    def __getstate__(self) -> tuple[Any, ...]:
        return (self.x, self.y, self.e, self.axis, self.unit, self.meta)

    def __setstate__(self, state: tuple[Any, ...]) -> None:
        x, y, e, self.axis, self.unit, self.meta = state
        # Arrays come back from a pickle as fresh, writable copies: keep the read-only promise.
        self.x = _read_only(x)  # type: ignore[assignment]
        self.y = _read_only(y)  # type: ignore[assignment]
        self.e = _read_only(e)


class Measurement:
    """What a file holds: its ``format`` name, the file-wide metadata ``meta``, its ``scans`` and
    its ``source``, the path (or file object's name) it was read from, None for bytes.

    ``len(m)``, ``m[i]`` and iteration go over the scans.
    """

    __slots__ = ("format", "meta", "scans", "source")

    format: str
    meta: dict[str, Any]
    scans: list[Scan]
    source: str | None

    def __init__(
        self, format: str, meta: dict[str, Any], scans: list[Scan], source: str | None = None
    ) -> None:
        self.format = format
        self.meta = meta
        self.scans = scans
        self.source = source

    def to_pandas(self) -> pandas.DataFrame:
        """Every point of every scan as one long DataFrame: ``scan`` (its number), ``axis``,
        ``unit``, ``x``, ``y``, ``e`` (NaN where a scan has no uncertainties) and
        ``wavelength`` (Å, NaN where none is given); ``attrs`` holds ``format``, ``source`` and
        ``meta``. The same columns as the Parquet export, less ``file``. Needs pandas."""
        from ._tables import measurement_frame

        return measurement_frame(self)

    def to_polars(self) -> polars.DataFrame:
        """The long table of ``to_pandas`` as a polars DataFrame, missing values as nulls. Needs
        polars."""
        from ._tables import measurement_polars

        return measurement_polars(self)

    def to_xarray(self) -> xarray.DataArray:
        """The scans as one array named ``intensity``: for scans that share their positions (a
        reciprocal-space map, a pole figure, a temperature series), 2-D over the axis stepped
        between them and the scans' own axis (``("omega", "2theta")``, ``("psi", "phi")``,
        ``("temperature", "2theta")``), with the other metadata that change from scan to scan
        as coordinates along the first; over ``scan`` where no stepped axis is found. One scan
        gives a 1-D array. Uncertainties, where every scan has them, are the coordinate ``e``;
        units are in each coordinate's ``attrs``.

        Raises ValueError when the scans lie at different positions. Needs xarray."""
        from ._maps import to_xarray

        return to_xarray(self)

    def warnings(self) -> list[str]:
        """One line for each scan that did not finish: cut short by the end of the file
        (``scan 1 truncated, 246 of 3901 points``) or stopped on the instrument (``scan 0
        aborted, 120 points``), and for ranges the file announces but does not hold."""
        lines: list[str] = []
        for index, scan in enumerate(self.scans):
            status = scan.meta.get("status")
            stopped = status.lower() if isinstance(status, str) and status.lower() not in _COMPLETE else None
            expected = scan.meta.get("points_expected")
            if expected is None and len(self.scans) == 1:
                expected = self.meta.get("points_declared")  # Fit2D's count of one curve
            short = isinstance(expected, int) and expected > len(scan)
            if short and stopped is None:
                stopped = "truncated"
            if stopped is not None:
                count = f"{len(scan)} of {expected} points" if short else f"{len(scan)} points"
                lines.append(f"scan {index} {stopped}, {count}")
        ranges = self.meta.get("ranges_expected")
        if isinstance(ranges, int) and ranges > len(self.scans):
            lines.append(f"{len(self.scans)} of {ranges} ranges present")
        return lines

    def __len__(self) -> int:
        return len(self.scans)

    @overload
    def __getitem__(self, index: int) -> Scan: ...
    @overload
    def __getitem__(self, index: slice) -> list[Scan]: ...
    def __getitem__(self, index: int | slice) -> Scan | list[Scan]:
        return self.scans[index]

    def __iter__(self) -> Iterator[Scan]:
        return iter(self.scans)

    def __repr__(self) -> str:
        count = len(self.scans)
        points = sum(len(scan) for scan in self.scans)
        scans = "scan" if count == 1 else "scans"
        parts = [f"{count} {scans}, {points} points"]
        if "wavelength" in self.meta:
            parts.append(f"wavelength {self.meta['wavelength']!r} A")
        if "sample" in self.meta:
            parts.append(f"sample {self.meta['sample']!r}")
        return f"<Measurement {self.format}: {', '.join(parts)}>"

    def __getstate__(self) -> tuple[Any, ...]:
        return (self.format, self.meta, self.scans, self.source)

    def __setstate__(self, state: tuple[Any, ...]) -> None:
        self.format, self.meta, self.scans, self.source = state
