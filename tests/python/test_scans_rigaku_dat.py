"""Rigaku DAT files through difrak_scans.read. No redistributable file exists: the fixtures are
written here in the shape of RINT's (generated_files.rigaku_dat) and read by xylib as well, where
xyconv is installed."""

from __future__ import annotations

import random
from pathlib import Path

import numpy as np
import pytest

import difrak_scans
import generated_files
import xylib_reading
from difrak_scans import FormatError

TWO_GROUPS = generated_files.rigaku_dat(random.Random(3), 41)


def test_every_group_is_a_scan_with_its_keys() -> None:
    m = difrak_scans.read(TWO_GROUPS)
    assert m.format == "rigaku_dat"
    assert [len(s) for s in m] == [41, 41]
    for scan in m:
        assert (scan.axis, scan.unit, scan.meta["axis_label"], scan.meta["scan_mode"]) == (
            "2theta", "deg", "2theta/theta", "2Theta-Theta")
        assert (scan.meta["y_unit"], scan.meta["time_per_step"], scan.meta["COUNT"]) == ("cps", 0.5, 41)
        assert scan.x[0] == scan.meta["START"]
        assert scan.x[-1] == pytest.approx(scan.meta["STOP"], abs=1e-9)
    assert {k: m.meta[k] for k in ("sample", "started", "anode", "wavelength", "voltage_kv", "current_ma")} == {
        "sample": "generated", "started": "1997-12-25T19:12", "anode": "Cu", "wavelength": 1.54056,
        "voltage_kv": 40.0, "current_ma": 30.0,
    }
    assert (m.meta["GROUP_COUNT"], m.meta["COUNTER"]) == (2, ", 0")  # *COUNTER is not *COUNT


@pytest.mark.parametrize(("seed", "points"), [(3, 41), (4, 1), (6, 4657)])
def test_xylib_reads_the_same_groups(tmp_path: Path, seed: int, points: int) -> None:
    path = tmp_path / "scan.dat"
    path.write_bytes(generated_files.rigaku_dat(random.Random(seed), points))
    blocks = xylib_reading.read(path, "rigaku_dat")
    m = difrak_scans.read(path)
    assert len(blocks) == len(m) == 2
    for (x, y, _), scan in zip(blocks, m):
        np.testing.assert_allclose(scan.x, x, rtol=0, atol=5e-7)  # xyconv writes six decimals
        np.testing.assert_array_equal(scan.y, y)


def test_shift_jis_header_text_is_decoded() -> None:
    data = TWO_GROUPS.replace(b"*SAMPLE\t\t=  generated", "*SAMPLE\t\t=  試料 A".encode("shift_jis"))
    assert difrak_scans.read(data).meta["sample"] == "試料 A"


@pytest.mark.parametrize(
    ("edit", "message", "line"),
    [
        ((b"*END\r\n\r\n*EOF", b"*END\r\n\r\n*BEGIN\r\n*EOF"), "*EOF inside group 3", 56),
        ((b"*COUNT\t\t=  41\r\n", b"*COUNT\t\t=  42\r\n"), "group 1 has 41 values where its *COUNT says 42", 32),
        ((b"*COUNT\t\t=  41\r\n", b"*COUNT\t\t=  40\r\n"), "group 1: more values than its *COUNT of 40", 31),
        ((b"*STEP\t\t=  ", b"*STEPS\t\t=  "), "group 1 has no *START and *STEP", 13),
        ((b"*COUNT\t\t=  41\r\n", b"*COUNT\t\t=  41\r\n*KV = 1\r\n"), "a header line among the values of group 1", 21),
    ],
)
def test_damaged_files_are_refused_at_their_line(edit: tuple[bytes, bytes], message: str, line: int) -> None:
    data = TWO_GROUPS.replace(*edit, 1)
    with pytest.raises(FormatError) as raised:
        difrak_scans.read(data)
    assert str(raised.value) == f"rigaku_dat: {message} (line {line})"
    assert (raised.value.format, raised.value.line) == ("rigaku_dat", line)


def test_a_file_cut_between_groups_is_refused() -> None:
    cut = TWO_GROUPS[: TWO_GROUPS.index(b"*END") + 6]
    with pytest.raises(FormatError, match=r"^rigaku_dat: the file holds 1 groups where \*GROUP_COUNT says 2$"):
        difrak_scans.read(cut)


def test_a_groups_values_alone_are_no_columns() -> None:
    # Four values a line, without the *TYPE header: no format reads them, and detection says why.
    body = TWO_GROUPS[TWO_GROUPS.index(b"*COUNT\t") :].split(b"\r\n", 1)[1]
    with pytest.raises(FormatError, match=r"not recognised .*\(line 1 holds 4 numbers\)"):
        difrak_scans.read(body[: body.index(b"*END")])
