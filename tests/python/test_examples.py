"""The samples of examples/data: what make_samples.py writes, valid for both modules, with peaks
where silicon has them for copper Kα1 and Kα2."""

from __future__ import annotations

import math
import runpy
from pathlib import Path

import numpy as np
import pytest

import difrak
import difrak_scans

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
DATA = EXAMPLES / "data"
MAKE_SAMPLES = runpy.run_path(str(EXAMPLES / "make_samples.py"))


def test_the_samples_are_what_make_samples_writes() -> None:
    written = {name: content for name, content in (writer() for writer in MAKE_SAMPLES["WRITERS"])}
    assert sorted(written) == sorted(path.name for path in DATA.iterdir())
    for name, content in written.items():
        assert (DATA / name).read_bytes() == content, name


@pytest.mark.parametrize("path", sorted(DATA.iterdir()), ids=lambda path: path.name)
def test_every_sample_reads_with_both_modules(path: Path) -> None:
    pattern = difrak.read(str(path))
    m = difrak_scans.read(path)
    assert m.warnings() == []
    # difrak reads the first scan; difrak_scans every one.
    np.testing.assert_array_equal(m[0].y, pattern.y)
    np.testing.assert_allclose(m[0].x, pattern.x, rtol=0, atol=1e-9)


def test_silicons_reflections_follow_braggs_law() -> None:
    reflections = MAKE_SAMPLES["si_reflections"](1.540598, 100.0)
    assert [hkl for hkl, _, _ in reflections][:6] == [(1, 1, 1), (2, 2, 0), (3, 1, 1), (4, 0, 0), (3, 3, 1), (4, 2, 2)]
    for hkl, two_theta, _ in reflections:
        d = 5.431020 / math.sqrt(sum(i * i for i in hkl))
        assert 2 * d * math.sin(math.radians(two_theta / 2)) == pytest.approx(1.540598, rel=1e-12)
    # The strongest three relative to 111, as the diamond structure and Lorentz-polarisation give.
    strongest = reflections[0][2]
    assert [round(100 * i / strongest) for _, _, i in reflections[1:3]] == [65, 38]


@pytest.mark.parametrize("hkl, ka1", [("111", 28.442), ("220", 47.302), ("311", 56.122), ("422", 88.029)])
def test_the_pattern_has_each_peak_as_a_kalpha_doublet(hkl: str, ka1: float) -> None:
    scan = difrak_scans.read(DATA / "sample.xye")[0]
    assert scan.meta["wavelength"] == 1.540598
    ka2 = math.degrees(2 * math.asin(1.544426 / 2 / (1.540598 / 2 / math.sin(math.radians(ka1 / 2)))))
    peak = scan.between(ka1 - 0.05, ka1 + 0.05)
    top = float(peak.x[np.argmax(peak.y)])
    assert abs(top - ka1) <= 0.03, (hkl, top)
    # Kα2 lies where Bragg's law puts it, half as high (less where the two overlap).
    at_ka2 = float(scan.between(ka2 - 0.011, ka2 + 0.011).y.max())
    between = float(scan.between(ka1 + 0.3 * (ka2 - ka1), ka1 + 0.7 * (ka2 - ka1)).y.min()) if ka2 - ka1 > 0.2 else None
    assert 0.3 * float(peak.y.max()) < at_ka2 < 0.9 * float(peak.y.max())
    if between is not None:  # resolved at high angles: a dip between the two
        assert between < 0.8 * at_ka2


def test_the_map_is_omega_against_two_theta_with_the_wafer_peak_at_si_004() -> None:
    m = difrak_scans.read(DATA / "sample_map.xrdml")
    found = np.array([scan.meta["Omega"] for scan in m])
    assert len(m) == 81 and np.all(np.diff(found) > 0)
    stack = np.stack([scan.y for scan in m])
    row, column = np.unravel_index(np.argmax(stack), stack.shape)
    two_theta = 2 * math.degrees(math.asin(1.540598 * 4 / (2 * 5.431020)))
    assert abs(m[row].x[column] - two_theta) < 0.03
    assert abs(found[row] - two_theta / 2) < 0.05
