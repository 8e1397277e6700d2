"""Plots: a panel per axis and unit, maps as images with both axes labelled in the field's
notation, waterfalls, log scales and x ranges, through the API and the command on real files."""

from __future__ import annotations

import struct
import subprocess
import sys
from collections.abc import Callable
from pathlib import Path

import numpy as np
import pytest

import difrak_scans

pytest.importorskip("matplotlib")
from difrak_scans import _plot  # noqa: E402

RSM = "xrdml/v1.3_xrayutilities_rsm_1_401scans.xrdml"
POLE_FIGURE = "xrdml/v1.2_mtex_Cu_polefigure_30scans.xrdml"
TOF = "gsas_raw/SLOG-FXYE_3banks_pyvdrive_171869-s.gda"
TWO_THETA = "xrdml/v1.5_xylib_empyrean.xrdml"
Q = "chi/chi_PDFstream_Ni_chi_file.chi"


def difrak(*args: str | Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, "-m", "difrak_scans", *map(str, args)], capture_output=True, text=True)


def png_size(path: Path) -> tuple[int, int]:
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = struct.unpack(">II", data[16:24])
    return width, height


def panels_of(path: Path) -> int:
    """How many panels the command drew, from the image's height (120 dots per inch)."""
    _, height = png_size(path)
    return round((height / 120 - 0.6) / _plot.PANEL_HEIGHT)


def read(real_file: Callable[[str], Path], *names: str) -> list[tuple[str, difrak_scans.Measurement]]:
    return [(name, difrak_scans.read(real_file(name))) for name in names]


def test_axes_of_other_quantities_get_panels_of_their_own(real_file: Callable[[str], Path]) -> None:
    figure = _plot.figure(read(real_file, TWO_THETA, TOF, Q))
    labels = [(a.get_xlabel(), a.get_ylabel()) for a in figure.axes]
    assert labels == [
        ("2θ (°)", "intensity (counts)"),
        ("TOF (µs)", "intensity"),  # FXYE banks do not say what their intensities are
        ("Q (Å⁻¹)", "intensity"),
    ]
    two_theta, tof, q = figure.axes
    # No panel is squashed onto another's range.
    assert two_theta.get_xlim()[1] < 50 and tof.get_xlim()[1] > 1000 and q.get_xlim()[1] < 40
    assert len(tof.get_lines()) == 3 and [t.get_text() for t in tof.get_legend().get_texts()][0].endswith("[0]")


def test_maps_are_images_with_both_axes_labelled(real_file: Callable[[str], Path]) -> None:
    figure = _plot.figure(read(real_file, RSM, POLE_FIGURE))
    rsm, pole, *bars = figure.axes
    assert (rsm.get_xlabel(), rsm.get_ylabel()) == ("2θ (°)", "ω (°)")
    assert (pole.get_xlabel(), pole.get_ylabel()) == ("φ (°)", "ψ (°)")
    assert [bar.get_ylabel() for bar in bars] == ["intensity (counts), log scale"] * 2
    (mesh,) = rsm.collections
    assert mesh.get_array().shape == (401, 255)
    assert rsm.get_ylim()[0] < 33.06 < 35.0 < rsm.get_ylim()[1]


def test_waterfall_log_scale_and_x_range(real_file: Callable[[str], Path]) -> None:
    items = read(real_file, TOF)
    (flat,) = _plot.figure(items).axes
    (stacked,) = _plot.figure(items, offset=1000.0).axes
    for level, (a, b) in enumerate(zip(flat.get_lines(), stacked.get_lines())):
        np.testing.assert_allclose(b.get_ydata(), a.get_ydata() + 1000.0 * level)
    assert stacked.get_ylabel() == "intensity, each +1000 above the one below"
    (auto,) = _plot.figure(items, offset="auto").axes
    assert "each +" in auto.get_ylabel()
    (logged,) = _plot.figure(items, log=True, offset="auto", xlim=(2000.0, 9000.0)).axes
    assert logged.get_yscale() == "log" and logged.get_xlim() == (2000.0, 9000.0)
    assert logged.get_ylabel().endswith("each ×10 the one below")


def test_counts_per_second_are_labelled_so() -> None:
    scan = difrak_scans.Scan(np.array([10.0, 11.0]), np.array([5.0, 6.0]), None, "2theta", "deg",
                             {"y_unit": "counts", "time_per_step": 2.0})
    (axes,) = _plot.figure([("s", difrak_scans.Measurement("xy", {}, [scan.per_second()]))]).axes
    assert axes.get_ylabel() == "intensity (counts/s)"
    on_d = difrak_scans.Measurement("xy", {}, [scan.to("d", wavelength=1.5406)])
    assert _plot.figure([("s", on_d)]).axes[0].get_xlabel() == "d (Å)"
    # Column files state the unit once for the file.
    column = difrak_scans.read(b"# y_unit: counts\n# 2theta (deg) y\n10 5\n11 6\n")
    assert "y_unit" not in column[0].meta
    assert _plot.figure([("c", column)]).axes[0].get_ylabel() == "intensity (counts)"


def test_the_command_draws_a_panel_per_axis_and_a_map_per_measurement(real_file: Callable[[str], Path], tmp_path: Path) -> None:
    image = tmp_path / "all.png"
    run = difrak("plot", real_file(TWO_THETA), real_file(TOF), real_file(Q), real_file(RSM), "-o", image)
    assert run.returncode == 0, run.stderr
    assert panels_of(image) == 4
    logs = tmp_path / "waterfall.png"
    run = difrak("plot", real_file(TOF), "-o", logs, "--offset", "--log", "--xlim", "1000", "20000")
    assert run.returncode == 0, run.stderr
    assert panels_of(logs) == 1
    # --axis puts every scan on Q: the 2θ file and the Q file share one panel.
    on_q = tmp_path / "q.png"
    run = difrak("plot", real_file(TWO_THETA), real_file(Q), "--axis", "q", "-o", on_q)
    assert run.returncode == 0, run.stderr
    assert panels_of(on_q) == 1
    # Counts per second need each scan's counting time: the XRDML file gives it, the chi file not.
    cps = tmp_path / "cps.png"
    run = difrak("plot", real_file(TWO_THETA), real_file(Q), "--per-second", "-o", cps)
    assert run.returncode == 1 and panels_of(cps) == 1
    assert f"{real_file(Q)}: ValueError: counts per second needs the counting time" in run.stderr


@pytest.mark.parametrize("name, message", [
    ("out.jpgx", "cannot write the format .jpgx (OUT); matplotlib writes "),
    ("out", "cannot write a name without an extension (OUT); matplotlib writes "),
])
def test_an_image_format_matplotlib_does_not_write_is_one_line(tmp_path: Path, name: str, message: str) -> None:
    path = tmp_path / "s.xy"
    path.write_bytes(b"1 2\n3 4\n")
    run = difrak("plot", path, "-o", tmp_path / name)
    assert run.returncode == 2
    assert run.stderr.count("\n") == 1 and "Traceback" not in run.stderr
    assert message.replace("OUT", str(tmp_path / name)) in run.stderr
    assert "pdf, pgf, png" in run.stderr and "svg" in run.stderr
