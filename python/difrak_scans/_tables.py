"""Scans as tables: pandas and polars frames, and the two Arrow tables of a Parquet export.

The long table has one row per point: ``scan`` (its number in the file), ``axis``, ``unit``,
``x``, ``y``, ``e`` (missing where a scan has no uncertainties) and ``wavelength`` (Å, missing
where the scan states none); a Parquet export puts ``file`` first. The metadata table has one row
per value: ``file``, ``scan`` (missing for the file's own metadata), ``key``, ``value`` (the value
as text: numbers by their shortest text, arrays as JSON lists) and ``number`` (the value where it
is one number, else missing), so that metadata are queried as data. The file-wide rows include
the ``format``.
"""

from __future__ import annotations

import json
import math
from collections.abc import Iterable
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Final

import numpy as np

from ._model import FloatArray

if TYPE_CHECKING:
    import pandas
    import polars
    import pyarrow

    from ._model import Measurement, Scan

# The columns of the long table, in order; a Parquet export has "file" before them.
COLUMNS: Final = ("scan", "axis", "unit", "x", "y", "e", "wavelength")
META_COLUMNS: Final = ("file", "scan", "key", "value", "number")


def _wavelength(scan: Scan) -> float:
    value = scan.meta.get("wavelength")
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return float(value)
    return math.nan


@dataclass
class Columns:
    """The long table's columns as numpy arrays, with the rows where ``e`` and ``wavelength``
    are missing marked; labels (``file``, ``axis``, ``unit``) as indices into a list of texts."""

    scan: list[FloatArray] = field(default_factory=list)
    x: list[FloatArray] = field(default_factory=list)
    y: list[FloatArray] = field(default_factory=list)
    e: list[FloatArray] = field(default_factory=list)
    e_missing: list[FloatArray] = field(default_factory=list)
    wavelength: list[FloatArray] = field(default_factory=list)
    file: list[FloatArray] = field(default_factory=list)
    axis: list[FloatArray] = field(default_factory=list)
    unit: list[FloatArray] = field(default_factory=list)
    labels: dict[str | None, int] = field(default_factory=dict)

    def label(self, text: str | None) -> int:
        return self.labels.setdefault(text, len(self.labels))

    def add(self, m: Measurement, file: str | None = None) -> None:
        file_index = self.label(file)
        for number, scan in enumerate(m):
            self.add_scan(scan, number, file_index)

    def add_scan(self, scan: Scan, number: int, file_index: int | None = None) -> None:
        n = len(scan)
        self.scan.append(np.full(n, number, dtype=np.int32))
        self.x.append(scan.x)
        self.y.append(scan.y)
        if scan.e is not None:
            self.e.append(scan.e)
            self.e_missing.append(np.zeros(n, dtype=bool))
        else:
            self.e.append(np.full(n, np.nan))
            self.e_missing.append(np.ones(n, dtype=bool))
        self.wavelength.append(np.full(n, _wavelength(scan)))
        self.axis.append(np.full(n, self.label(scan.axis), dtype=np.int32))
        self.unit.append(np.full(n, self.label(scan.unit), dtype=np.int32))
        if file_index is not None:
            self.file.append(np.full(n, file_index, dtype=np.int32))

    def joined(self, name: str, dtype: Any) -> Any:
        parts = getattr(self, name)
        return np.concatenate(parts) if parts else np.array([], dtype=dtype)

    def texts(self) -> list[str | None]:
        return list(self.labels)

    def label_column(self, name: str) -> Any:
        """A label column as an object array of texts (None where missing)."""
        table = np.array(self.texts() or [None], dtype=object)
        return table[self.joined(name, np.int32)]


def _frame_data(columns: Columns) -> dict[str, Any]:
    return {
        "scan": columns.joined("scan", np.int32),
        "axis": columns.label_column("axis"),
        "unit": columns.label_column("unit"),
        "x": columns.joined("x", np.float64),
        "y": columns.joined("y", np.float64),
        "e": columns.joined("e", np.float64),
        "wavelength": columns.joined("wavelength", np.float64),
    }


def scan_frame(scan: Scan) -> pandas.DataFrame:
    import pandas as pd

    e = scan.e if scan.e is not None else np.full(len(scan), np.nan)
    frame = pd.DataFrame({"x": np.asarray(scan.x), "y": np.asarray(scan.y), "e": np.asarray(e)})
    frame.attrs.update({"axis": scan.axis, "unit": scan.unit, "meta": dict(scan.meta)})
    return frame


def measurement_frame(m: Measurement) -> pandas.DataFrame:
    import pandas as pd

    columns = Columns()
    columns.add(m)
    frame = pd.DataFrame(_frame_data(columns))
    frame.attrs.update({"format": m.format, "source": m.source, "meta": dict(m.meta)})
    return frame


def scan_polars(scan: Scan) -> polars.DataFrame:
    import polars as pl

    e = pl.Series("e", scan.e if scan.e is not None else [None] * len(scan), dtype=pl.Float64)
    return pl.DataFrame([pl.Series("x", np.asarray(scan.x)), pl.Series("y", np.asarray(scan.y)), e])


def measurement_polars(m: Measurement) -> polars.DataFrame:
    import polars as pl

    columns = Columns()
    columns.add(m)
    data = _frame_data(columns)
    missing = columns.joined("e_missing", bool)
    return pl.DataFrame(
        [
            pl.Series("scan", data["scan"], dtype=pl.Int32),
            pl.Series("axis", data["axis"].tolist(), dtype=pl.String),
            pl.Series("unit", data["unit"].tolist(), dtype=pl.String),
            pl.Series("x", data["x"]),
            pl.Series("y", data["y"]),
            pl.Series("e", data["e"]).set(pl.Series(missing), None) if missing.any() else pl.Series("e", data["e"]),
            pl.Series("wavelength", data["wavelength"]).fill_nan(None),
        ]
    )


# ---- Arrow tables for Parquet --------------------------------------------------------------------


def _label_array(columns: Columns, name: str) -> pyarrow.Array:
    import pyarrow as pa

    texts = pa.array(columns.texts() or [None], pa.string())
    return texts.take(pa.array(columns.joined(name, np.int32)))


def points_table(columns: Columns) -> pyarrow.Table:
    """The long table with its ``file`` column, missing values as nulls."""
    import pyarrow as pa

    e_missing = columns.joined("e_missing", bool)
    wavelength = columns.joined("wavelength", np.float64)
    return pa.table(
        {
            "file": _label_array(columns, "file"),
            "scan": pa.array(columns.joined("scan", np.int32), pa.int32()),
            "axis": _label_array(columns, "axis"),
            "unit": _label_array(columns, "unit"),
            "x": pa.array(columns.joined("x", np.float64), pa.float64()),
            "y": pa.array(columns.joined("y", np.float64), pa.float64()),
            "e": pa.array(columns.joined("e", np.float64), pa.float64(), mask=e_missing),
            "wavelength": pa.array(wavelength, pa.float64(), mask=np.isnan(wavelength)),
        }
    )


def value_text(value: Any) -> str:
    """A metadata value as the metadata table holds it: text as it is, numbers by their shortest
    text, arrays as JSON lists (NaN as null)."""
    if isinstance(value, np.generic):
        value = value.item()
    if isinstance(value, str):
        return value
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return repr(value)
    if isinstance(value, (np.ndarray, list, tuple)):
        items = np.asarray(value).ravel().tolist()
        return json.dumps([None if isinstance(v, float) and not math.isfinite(v) else v for v in items])
    return str(value)


def value_number(value: Any) -> float | None:
    if isinstance(value, np.generic):
        value = value.item()
    if isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value):
        return float(value)
    return None


@dataclass
class MetaRows:
    file: list[str | None] = field(default_factory=list)
    scan: list[int | None] = field(default_factory=list)
    key: list[str] = field(default_factory=list)
    value: list[str] = field(default_factory=list)
    number: list[float | None] = field(default_factory=list)

    def add(self, m: Measurement, file: str | None) -> None:
        self._row(file, None, "format", m.format)
        for key, value in m.meta.items():
            self._row(file, None, key, value)
        for number, scan in enumerate(m):
            for key, value in scan.meta.items():
                self._row(file, number, key, value)

    def _row(self, file: str | None, scan: int | None, key: str, value: Any) -> None:
        self.file.append(file)
        self.scan.append(scan)
        self.key.append(key)
        self.value.append(value_text(value))
        self.number.append(value_number(value))

    def table(self) -> pyarrow.Table:
        import pyarrow as pa

        return pa.table(
            {
                "file": pa.array(self.file, pa.string()),
                "scan": pa.array(self.scan, pa.int32()),
                "key": pa.array(self.key, pa.string()),
                "value": pa.array(self.value, pa.string()),
                "number": pa.array(self.number, pa.float64()),
            }
        )


def to_arrow(measurements: Iterable[Measurement]) -> tuple[pyarrow.Table, pyarrow.Table]:
    """The measurements as two Arrow tables, the two of a Parquet export: the points (``file``,
    ``scan``, ``axis``, ``unit``, ``x``, ``y``, ``e``, ``wavelength``) and the metadata
    (``file``, ``scan``, ``key``, ``value``, ``number``), ``file`` being each one's ``source``.
    Missing values are nulls. Needs pyarrow.

    >>> points, meta = difrak_scans.to_arrow(difrak_scans.read_many("data/"))
    >>> pyarrow.parquet.write_table(points, "data.parquet")
    """
    columns = Columns()
    rows = MetaRows()
    for m in measurements:
        columns.add(m, m.source)
        rows.add(m, m.source)
    return points_table(columns), rows.table()


def meta_path(path: str) -> str:
    """Where the metadata table of a Parquet file or dataset folder goes: beside it, ``_meta``
    after its stem (``scans.parquet`` -> ``scans_meta.parquet``, ``out/`` -> ``out_meta/``)."""
    trimmed = path.rstrip("/") or path
    if trimmed.endswith(".parquet"):
        return trimmed[: -len(".parquet")] + "_meta.parquet"
    return trimmed + "_meta"
