"""Every scan of a powder diffraction file, with its metadata, as numpy arrays.

>>> import difrak_scans
>>> m = difrak_scans.read("sample.xrdml")
>>> m.meta["wavelength"], m[0].axis, m[0].x[:3]   # axis: '2theta', 'omega', 'q'... (see Scan)

Formats: xy, xye, csv, gsas, bruker_raw, xrdml, rasx, brml, uxd, ras, stoe_raw, chi, pdcif,
fullprof, cpi, dbws, xfit_xdd, jade_mdi, philips_rd, philips_udf, rigaku_dat; detected from the
contents (the file name's extension breaks ties) unless ``format=`` names one. A file inside a
gzip, bz2 or xz stream is read as the file it holds.

Conversions return new scans: ``scan.to("q" | "d" | "2theta")`` (the wavelength from
``scan.meta["wavelength"]`` unless given), ``scan.per_second()``, ``scan.with_esd("sqrt")``,
``scan.between(lo, hi)``, ``merge(scans)`` and ``rebin(scan, step)``.

>>> difrak_scans.write("sample.fxye", m, esd="sqrt")      # GSAS-II
>>> difrak_scans.write("sample.xye", m[0].to("q"))       # one scan on Q

``write`` writes xy, xye, csv, GSAS fxye and gsa, TOPAS xye (``format="topas"``), FullProf xys
and pdCIF (``WRITE_FORMATS``).

Tables and pictures: ``m.to_pandas()``, ``m.to_polars()`` (one row per point), ``m.to_xarray()``
(a map's scans as one 2-D array), ``to_arrow(measurements)`` (the Parquet export's two tables)
and ``plot(measurements)`` (a matplotlib figure, as ``difrak plot`` draws it).
``read_many`` also takes a folder or a glob pattern (``find_files`` lists what it reads).
"""

from __future__ import annotations

from ._convert import merge, rebin
from ._finding import find_files
from ._model import Measurement, Scan
from ._native import FormatError, __version__
from ._plot import plot
from ._reading import FORMATS, Source, read, read_many
from ._tables import to_arrow
from ._writers import WRITERS, write

# The names of the formats write() writes.
WRITE_FORMATS = tuple(WRITERS)

__all__ = [
    "FORMATS",
    "FormatError",
    "Measurement",
    "Scan",
    "Source",
    "WRITE_FORMATS",
    "find_files",
    "merge",
    "plot",
    "read",
    "read_many",
    "rebin",
    "to_arrow",
    "write",
]
