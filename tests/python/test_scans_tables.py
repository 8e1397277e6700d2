"""Scans as tables and arrays: pandas and polars frames, xarray maps and the Arrow tables of the
Parquet export, through real files (the 401-scan reciprocal-space map, the 30 × 120 pole figure)
and a temperature series."""

from __future__ import annotations

from collections.abc import Callable
from pathlib import Path

import numpy as np
import pytest

import difrak_scans

pd = pytest.importorskip("pandas")

RSM = "xrdml/v1.3_xrayutilities_rsm_1_401scans.xrdml"
POLE_FIGURE = "xrdml/v1.2_mtex_Cu_polefigure_30scans.xrdml"
TOF_BANKS = "gsas_raw/SLOG-FXYE_6banks_addie_NOM_127827.gsa"


def temperature_series(folder: Path) -> Path:
    """Five GSAS banks of one 2θ range, each measured at its own temperature (no real file here
    holds a series of temperatures): written by difrak_scans, read back as the reader reads them."""
    rng = np.random.default_rng(7)
    x = np.round(np.arange(20.0, 30.0 + 1e-9, 0.05), 2)
    scans = []
    for kelvin in (300.0, 350.0, 400.0, 450.0, 500.0):
        centre = 25.0 - (kelvin - 300.0) * 2e-4
        y = np.round(50 + 800 * np.exp(-0.5 * ((x - centre) / 0.08) ** 2) + rng.normal(0, 3, x.size))
        scans.append(difrak_scans.Scan(x, y, np.sqrt(y), "2theta", "deg", {"temperature": kelvin, "y_unit": "counts"}))
    path = folder / "series.fxye"
    difrak_scans.write(path, difrak_scans.Measurement("xy", {"wavelength": 1.540598}, scans))
    return path


def test_a_scan_as_pandas_and_polars() -> None:
    scan = difrak_scans.Scan(np.array([1.0, 2.0]), np.array([10.0, 20.0]), None, "q", "1/A", {"y_unit": "counts"})
    frame = scan.to_pandas()
    assert list(frame.columns) == ["x", "y", "e"]
    assert frame["e"].isna().all() and frame["x"].tolist() == [1.0, 2.0]
    assert frame.attrs == {"axis": "q", "unit": "1/A", "meta": {"y_unit": "counts"}}
    pl = pytest.importorskip("polars")
    table = scan.to_polars()
    assert table.columns == ["x", "y", "e"]
    assert table["e"].null_count() == 2  # null, not NaN
    with_e = difrak_scans.Scan(scan.x, scan.y, np.array([3.0, 4.0])).to_polars()
    assert with_e["e"].to_list() == [3.0, 4.0] and with_e.schema["e"] == pl.Float64


def test_a_measurement_is_one_long_frame_with_the_scan_number(real_file: Callable[[str], Path]) -> None:
    m = difrak_scans.read(real_file(TOF_BANKS))
    frame = m.to_pandas()
    assert list(frame.columns) == ["scan", "axis", "unit", "x", "y", "e", "wavelength"]
    assert len(frame) == sum(len(scan) for scan in m)
    for number, scan in enumerate(m):
        rows = frame[frame["scan"] == number]
        np.testing.assert_array_equal(rows["x"], scan.x)
        np.testing.assert_array_equal(rows["y"], scan.y)
        np.testing.assert_array_equal(rows["e"], scan.e)
    assert set(frame["axis"]) == {"tof"} and set(frame["unit"]) == {"us"}
    assert frame.attrs["format"] == "gsas" and frame.attrs["source"] == str(real_file(TOF_BANKS))
    pytest.importorskip("polars")
    table = m.to_polars()
    assert table.columns == list(frame.columns)
    np.testing.assert_array_equal(table["y"].to_numpy(), frame["y"].to_numpy())
    assert table["wavelength"].null_count() == (len(frame) if frame["wavelength"].isna().all() else 0)


def test_the_reciprocal_space_map_is_omega_by_two_theta(real_file: Callable[[str], Path]) -> None:
    pytest.importorskip("xarray")
    m = difrak_scans.read(real_file(RSM))
    array = m.to_xarray()
    assert array.dims == ("omega", "2theta") and array.shape == (401, 255)
    np.testing.assert_array_equal(array["omega"], [scan.meta["Omega"] for scan in m])
    np.testing.assert_array_equal(array["2theta"], m[0].x)
    np.testing.assert_array_equal(array.values[137], m[137].y)
    assert array["omega"].attrs == {"long_name": "ω", "units": "deg", "meta_key": "Omega"}
    assert array["2theta"].attrs == {"long_name": "2θ", "units": "deg"}
    assert array.attrs["units"] == "counts" and array.attrs["format"] == "xrdml"
    # Selecting by position works as on any labelled array.
    peak = array.sel(omega=m[200].meta["Omega"])
    np.testing.assert_array_equal(peak.values, m[200].y)
    assert "started" in array.coords  # metadata that change from scan to scan travel along


def test_the_pole_figure_is_psi_by_phi(real_file: Callable[[str], Path]) -> None:
    pytest.importorskip("xarray")
    m = difrak_scans.read(real_file(POLE_FIGURE))
    array = m.to_xarray()
    assert array.dims == ("psi", "phi") and array.shape == (30, 120)
    np.testing.assert_array_equal(array["psi"], np.arange(30) * 3.0)
    assert float(array.sum()) == sum(float(scan.y.sum()) for scan in m)


def test_a_temperature_series_is_temperature_by_two_theta(tmp_path: Path) -> None:
    pytest.importorskip("xarray")
    m = difrak_scans.read(temperature_series(tmp_path))
    assert m.format == "gsas" and len(m) == 5
    array = m.to_xarray()
    assert array.dims == ("temperature", "2theta")
    np.testing.assert_array_equal(array["temperature"], [300, 350, 400, 450, 500])
    assert array["temperature"].attrs["units"] == "K"
    np.testing.assert_array_equal(array.coords["e"].values[2], m[2].e)
    # The peak moves to lower angles as the lattice expands.
    centres = array["2theta"].values[array.argmax("2theta").values]
    assert list(centres) == sorted(centres, reverse=True)


def test_scans_at_other_positions_make_no_map(real_file: Callable[[str], Path]) -> None:
    pytest.importorskip("xarray")
    m = difrak_scans.read(real_file(TOF_BANKS))
    with pytest.raises(ValueError, match="do not share their positions.*to_pandas"):
        m.to_xarray()
    one = difrak_scans.read(real_file("xrdml/v1.5_xylib_empyrean.xrdml"))
    array = one.to_xarray()
    assert array.dims == ("2theta",) and array.shape == (196,)


def test_scans_without_a_stepped_axis_are_numbered(real_file: Callable[[str], Path]) -> None:
    pytest.importorskip("xarray")
    # Four pole figures one after another: χ steps, then starts again at the next 2θ.
    m = difrak_scans.read(real_file("uxd/uxd_mtex_bruker.UXD"))
    array = m.to_xarray()
    assert array.dims == ("scan", "phi") and array.shape == (68, len(m[0]))
    np.testing.assert_array_equal(array["_KHI"], [scan.meta["_KHI"] for scan in m])


@pytest.mark.parametrize("path, axis", [
    ("rasx/nomad_RSM_111_sdd350_401profiles.rasx", "omega"),
    ("brml/brml_dxtools_RSMap_psdfixed_501.brml", "theta"),
    ("uxd/uxd_dxtools_PoleFigure_raw_header_dialect.uxd", "chi"),
    ("ras/ras_mtex_Bruker_xrd_10-10.ras", "chi"),
    ("xrdml/v2.1_nomad_m82762_mesh_101scans_counts.xrdml", "omega"),
])
def test_every_maps_stepped_axis_is_found(real_file: Callable[[str], Path], path: str, axis: str) -> None:
    pytest.importorskip("xarray")
    m = difrak_scans.read(real_file(path))
    array = m.to_xarray()
    assert array.dims[0] == axis and array.shape == (len(m), len(m[0]))


def test_arrow_tables_hold_every_point_and_every_value(real_file: Callable[[str], Path]) -> None:
    pa = pytest.importorskip("pyarrow")
    files = [real_file(POLE_FIGURE), real_file(TOF_BANKS), real_file("xye/gsasii_x3lactos.xye")]
    measurements = [difrak_scans.read(path) for path in files]
    points, meta = difrak_scans.to_arrow(measurements)
    assert points.schema == pa.schema([
        ("file", pa.string()), ("scan", pa.int32()), ("axis", pa.string()), ("unit", pa.string()),
        ("x", pa.float64()), ("y", pa.float64()), ("e", pa.float64()), ("wavelength", pa.float64())])
    assert meta.schema == pa.schema([
        ("file", pa.string()), ("scan", pa.int32()), ("key", pa.string()), ("value", pa.string()),
        ("number", pa.float64())])
    frame = points.to_pandas()
    for path, m in zip(files, measurements):
        rows = frame[frame["file"] == str(path)]
        expected = m.to_pandas()
        np.testing.assert_array_equal(rows["x"], expected["x"])
        np.testing.assert_array_equal(rows["scan"], expected["scan"])
    # e is null (not NaN) where a scan has none: the pole figure has none, the GSAS banks have.
    e_nulls = points.column("e").null_count
    assert e_nulls == sum(len(s) for s in measurements[0]) + sum(len(s) for s in measurements[2] if s.e is None)
    assert points.column("wavelength").null_count == sum(
        len(s) for m in measurements for s in m if "wavelength" not in s.meta)
    rows = meta.to_pandas()
    pole = rows[rows["file"] == str(files[0])]
    assert pole[(pole["scan"].isna()) & (pole["key"] == "format")]["value"].tolist() == ["xrdml"]
    psi = pole[pole["key"] == "Psi"].sort_values("scan")
    assert psi["number"].tolist() == [scan.meta["Psi"] for scan in measurements[0]]
    assert psi["value"].tolist() == [repr(scan.meta["Psi"]) for scan in measurements[0]]
    assert pole[(pole["key"] == "wavelength") & pole["scan"].isna()]["number"].tolist() == [1.540598]
