"""Maps: the scans of a measurement that share their positions, as one 2-D array over the axis
the instrument stepped between them (ω for a reciprocal-space map, ψ or χ for a pole figure, the
temperature for a temperature series...).

The stepped axis is found in the scans' metadata: a number every scan gives, under a drive's name
(``Omega``, ``Psi``, ``_KHI``, ``temperature``...), that changes from scan to scan in one
direction. Where several do (a RASX map gives ω and θs), the first of ``STEPPED`` wins; where
none does, the scans are numbered instead.
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Final

import numpy as np

from ._model import FloatArray

if TYPE_CHECKING:
    import xarray

    from ._model import Measurement

# The stepped axes looked for, in order of preference, with the unit their drives report.
STEPPED: Final = {
    "temperature": "K", "omega": "deg", "psi": "deg", "chi": "deg", "phi": "deg",
    "theta": "deg", "2theta": "deg", "x": None, "y": None, "z": None,
}  # fmt: skip
# A metadata key's name, lower case without underscores, dashes or spaces, to an axis.
_DRIVE_NAMES: Final = {
    "temperature": "temperature", "temp": "temperature", "omega": "omega", "psi": "psi",
    "chi": "chi", "khi": "chi", "phi": "phi", "theta": "theta", "2theta": "2theta",
    "twotheta": "2theta", "x": "x", "y": "y", "z": "z",
}  # fmt: skip
# Rigaku RAS files give drive positions as numbered keys named by a sibling key.
_NUMBERED = re.compile(r"^(?P<prefix>.*)POSITION-(?P<number>\d+)$")


def drive_of(key: str) -> str | None:
    return _DRIVE_NAMES.get(re.sub(r"[\s_\-]", "", key).lower())


def _number(value: Any) -> float | None:
    if isinstance(value, np.generic):
        value = value.item()
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return float(value)
    return None


def _drives(meta: dict[str, Any]) -> dict[str, tuple[str, float]]:
    """The drive positions a scan's metadata give: axis -> (key, value), the first key of each."""
    found: dict[str, tuple[str, float]] = {}
    for key, value in meta.items():
        number = _number(value)
        if number is None:
            continue
        drive = drive_of(key)
        numbered = _NUMBERED.match(key)
        if drive is None and numbered is not None:
            for name_key in ("NAME_INTERNAL-", "NAME-"):
                name = meta.get(f"{numbered['prefix']}{name_key}{numbered['number']}")
                if isinstance(name, str) and drive_of(name) is not None:
                    drive = drive_of(name)
                    break
        if drive is not None and drive not in found:
            found[drive] = (key, number)
    return found


@dataclass
class Map:
    """Scans on shared positions ``x``: intensities ``y`` (scans × points), ``e`` likewise or
    None, the stepped axis (``step_axis``, its ``steps`` per scan, the metadata key they came
    from, their unit) and the other metadata that change from scan to scan."""

    x: FloatArray
    y: FloatArray
    e: FloatArray | None
    step_axis: str
    steps: FloatArray
    step_key: str | None
    step_unit: str | None
    varying: dict[str, list[Any]] = field(default_factory=dict)


def shared_positions(m: Measurement) -> bool:
    """Whether the scans (two or more) lie on one axis, in one unit, at the same positions
    (within a millionth of their smallest step)."""
    if len(m) < 2:
        return False
    first = m[0]
    n = len(first)
    if n == 0:
        return False
    steps = np.abs(np.diff(first.x))
    tolerance = 1e-6 * float(steps[steps > 0].min()) if np.any(steps > 0) else 0.0
    for scan in m.scans[1:]:
        if (scan.axis, scan.unit) != (first.axis, first.unit) or len(scan) != n:
            return False
        if float(np.max(np.abs(scan.x - first.x))) > tolerance:
            return False
    return True


def _monotonic(values: FloatArray) -> bool:
    steps = np.diff(values)
    return bool(np.all(steps > 0) or np.all(steps < 0))


def as_map(m: Measurement) -> Map | None:
    """The measurement as a map, or None when its scans do not share their positions."""
    if not shared_positions(m):
        return None
    drives = [_drives(scan.meta) for scan in m]
    step_axis, step_key, step_unit = "scan", None, None
    steps = np.arange(len(m), dtype=np.float64)
    for axis, unit in STEPPED.items():
        if axis == m[0].axis or not all(axis in found for found in drives):
            continue
        positions = np.array([found[axis][1] for found in drives])
        if _monotonic(positions):
            step_axis, step_key, step_unit, steps = axis, drives[0][axis][0], unit, positions
            break
    varying: dict[str, list[Any]] = {}
    for key in m[0].meta:
        values = [scan.meta.get(key) for scan in m]
        if key == step_key or any(isinstance(v, (np.ndarray, list, tuple, dict)) or v is None for v in values):
            continue
        if len({repr(v) for v in values}) > 1:
            varying[key] = values
    y = np.stack([scan.y for scan in m])
    errors = [scan.e for scan in m if scan.e is not None]
    e = np.stack(errors) if len(errors) == len(m) else None
    return Map(np.asarray(m[0].x), y, e, step_axis, steps, step_key, step_unit, varying)


def _plain_attrs(meta: dict[str, Any]) -> dict[str, Any]:
    """The metadata that netCDF attributes hold: text and numbers."""
    return {k: v for k, v in meta.items() if isinstance(v, (str, int, float)) and not isinstance(v, bool)}


def to_xarray(m: Measurement) -> xarray.DataArray:
    import xarray as xr

    y_unit = m[0].meta.get("y_unit") if len(m) else None
    attrs = {"long_name": "intensity", **({"units": y_unit} if isinstance(y_unit, str) else {})}
    attrs |= {"format": m.format, **({"source": m.source} if m.source is not None else {})}
    attrs |= {f"meta_{k}": v for k, v in _plain_attrs(m.meta).items()}
    if len(m) == 1:
        scan = m[0]
        dim = scan.axis or "x"
        coords: dict[str, Any] = {dim: (dim, np.asarray(scan.x), _coord_attrs(scan.axis, scan.unit))}
        if scan.e is not None:
            coords["e"] = (dim, np.asarray(scan.e))
        return xr.DataArray(np.asarray(scan.y), dims=(dim,), coords=coords, name="intensity", attrs=attrs)
    found = as_map(m)
    if found is None:
        raise ValueError(
            f"the {len(m)} scans do not share their positions, so they make no map:"
            " to_pandas() gives them as one long table"
        )
    x_dim = m[0].axis or "x"
    step_dim = found.step_axis if found.step_axis != x_dim else f"{found.step_axis}_step"
    coords = {
        step_dim: (step_dim, found.steps, _coord_attrs(found.step_axis, found.step_unit, found.step_key)),
        x_dim: (x_dim, found.x, _coord_attrs(m[0].axis, m[0].unit)),
    }
    if found.step_axis != "scan":
        coords["scan"] = (step_dim, np.arange(len(m)))
    for key, values in found.varying.items():
        if key not in coords:
            coords[key] = (step_dim, np.asarray(values))
    if found.e is not None:
        coords["e"] = ((step_dim, x_dim), found.e)
    return xr.DataArray(found.y, dims=(step_dim, x_dim), coords=coords, name="intensity", attrs=attrs)


def _coord_attrs(axis: str | None, unit: str | None, key: str | None = None) -> dict[str, Any]:
    from ._labels import symbol

    attrs: dict[str, Any] = {"long_name": symbol(axis)}
    if unit is not None:
        attrs["units"] = unit
    if key is not None:
        attrs["meta_key"] = key
    return attrs
