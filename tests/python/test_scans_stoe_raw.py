"""STOE raw files through difrak_scans.read."""

from __future__ import annotations

import numpy as np
import pytest

import difrak_scans
from difrak_scans import FormatError

STOE = "bruker_raw/not_bruker_STOE_RAW_1.06_xrdpattern_stoe.raw"


def test_the_real_file(real_file):
    m = difrak_scans.read(real_file(STOE))  # found by its signature, though named .raw
    assert m.format == "stoe_raw"
    (scan,) = m.scans
    assert len(scan) == 5404
    assert scan.x[0] == 10.0
    assert scan.x[-1] == pytest.approx(91.045, abs=1e-12)
    assert np.allclose(np.diff(scan.x), 0.015, rtol=0, atol=1e-12)
    assert (scan.y[0], scan.y[-1]) == (4213, 1285)
    assert (scan.y.min(), scan.y.max()) == (1129, 5824)
    assert (scan.axis, scan.unit) == ("2Theta", "deg")
    assert (m.meta["wavelength"], m.meta["wavelength_ka2"]) == (1.20793, 1.20839)
    assert m.meta["started"] == "2020-09-22T17:18"
    assert m.meta["operator"] == "ceRUstoe"
    assert scan.meta["ended"] == "2020-09-22T18:21"
    assert (scan.meta["start_theta"], scan.meta["step_theta"]) == (5.0, 0.0075)


def test_a_cut_file_keeps_the_counts_present(real_file):
    data = real_file(STOE).read_bytes()
    m = difrak_scans.read(data[: 0xA00 + 4 * 1000 + 3])
    (scan,) = m.scans
    assert len(scan) == 1000
    assert scan.meta["status"] == "truncated"
    assert scan.meta["points_expected"] == 5404
    assert m.meta["truncated"] is True


def test_every_prefix_fails_or_says_it_is_cut(real_file):
    data = real_file(STOE).read_bytes()
    whole = difrak_scans.read(data)[0]
    for length in range(0, len(data), 5):
        try:
            m = difrak_scans.read(data[:length], format="stoe_raw")
        except FormatError as error:
            assert str(error).startswith("stoe_raw: ")
            continue
        scan = m[0]
        if len(scan) < len(whole):
            assert m.meta["truncated"] is True
        np.testing.assert_array_equal(scan.y, whole.y[: len(scan)])


def test_a_bruker_file_is_not_read_as_stoe(real_file):
    with pytest.raises(FormatError, match='^stoe_raw: not a STOE raw file: it does not start with "RAW_1.06Powdat"$'):
        difrak_scans.read(real_file("bruker_raw/v3_RAW1.01_xylib_BT86.raw"), format="stoe_raw")
