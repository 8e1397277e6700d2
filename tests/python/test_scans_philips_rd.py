"""Philips RD files through difrak_scans.read. No redistributable file exists: the fixtures are
written here after the layout (generated_files.philips_rd) and read by xylib as well, where
xyconv is installed."""

from __future__ import annotations

import random
import struct
from pathlib import Path

import numpy as np
import pytest

import difrak_scans
import generated_files
import xylib_reading
from difrak_scans import FormatError


def rd(start: float, step: float, end: float, packed: list[int], magic: bytes = b"V3RD") -> bytes:
    """A file of the given range and packed counts, the rest of the header as generated."""
    data = bytearray(generated_files.philips_rd(random.Random(1), 4)[:250])
    data[0:4] = magic
    struct.pack_into("<3d", data, 214, step, start, end)
    if magic == b"V5RD":
        data += bytes(810 - 250)
    return bytes(data) + struct.pack(f"<{len(packed)}H", *packed)


def test_header_and_counts() -> None:
    m = difrak_scans.read(generated_files.philips_rd(random.Random(3), 40))
    assert m.format == "philips_rd"
    (scan,) = m.scans
    assert (scan.axis, scan.unit, scan.meta["axis_label"]) == ("2theta", "deg", "2Theta")
    assert len(scan) == 40
    assert scan.meta["step_mode"] == "continuous"
    assert {k: m.meta[k] for k in ("version", "instrument", "anode", "focus", "file_name", "sample")} == {
        "version": "V3RD", "instrument": "PW3710 based system", "anode": "Cu", "focus": "NF",
        "file_name": "GEN-RD", "sample": "generated",
    }
    assert (m.meta["wavelength"], m.meta["wavelength_ka2"], m.meta["ka2_ka1_ratio"]) == (1.540562, 1.54439, 0.5)


@pytest.mark.parametrize(("seed", "points"), [(3, 40), (5, 1), (8, 2000)])
def test_xylib_reads_the_same_scan_with_its_counts_floored(tmp_path: Path, seed: int, points: int) -> None:
    data = generated_files.philips_rd(random.Random(seed), points)
    path = tmp_path / "scan.rd"
    path.write_bytes(data)
    ((x, y, meta),) = xylib_reading.read(path, "philips_rd")
    (scan,) = difrak_scans.read(path)
    assert len(scan) == points
    # Where the readers part: xylib truncates (end - start) / step + 1, which loses the last point
    # where the quotient falls short of its whole number...
    step, start, end = struct.unpack_from("<3d", data, 214)
    assert len(x) == int((end - start) / step + 1)
    np.testing.assert_allclose(scan.x[: len(x)], x, rtol=0, atol=5e-7)  # xyconv writes six decimals
    np.testing.assert_array_equal(xylib_counts(scan.y[: len(x)]), y)


def xylib_counts(counts: np.ndarray) -> np.ndarray:
    """...and gives floor(0.01·p·p) in binary floating point, which is one less than the whole
    count p²/100 for some p (410: 1680.9999999999998 -> 1680, where 168100/100 is 1681)."""
    packed = np.sqrt(np.round(counts * 100))
    return np.floor(0.01 * packed * packed)
    assert (meta["sample identification"], meta["tube anode material"]) == ("generated", "Cu")


def test_the_count_transform_and_the_point_count_where_xylib_parts(tmp_path: Path) -> None:
    # 2 to 69.96 by 0.04: the quotient is 1698.9999999999998, which xylib truncates to one
    # point fewer; p = 124 stands for 153.76 counts, which xylib floors to 153.
    packed = [124, *range(200, 200 + 1698), 7]
    path = tmp_path / "zeolite.rd"
    path.write_bytes(rd(2.0, 0.04, 69.96, packed))
    (scan,) = difrak_scans.read(path)
    assert len(scan) == 1700
    assert scan.y[0] == 153.76
    assert (scan.x[-1], scan.y[-1]) == (pytest.approx(69.96, abs=1e-12), 0.49)
    ((x, y, _),) = xylib_reading.read(path, "philips_rd")
    assert (len(x), y[0]) == (1699, 153)
    np.testing.assert_array_equal(xylib_counts(scan.y[:1699]), y)
    assert (scan.y[211], y[211]) == (1681, 1680)  # p = 410


def test_version_five_reads_its_counts_from_byte_810(tmp_path: Path) -> None:
    path = tmp_path / "scan.sd"
    path.write_bytes(rd(10.0, 0.5, 11.0, [100, 200, 300], magic=b"V5RD"))
    (scan,) = difrak_scans.read(path)
    assert scan.y.tolist() == [100, 400, 900]
    ((x, y, _),) = xylib_reading.read(path, "philips_rd")
    assert (x.tolist(), y.tolist()) == (scan.x.tolist(), scan.y.tolist())


@pytest.mark.parametrize(
    ("data", "message", "byte"),
    [
        (rd(5, 0.02, 5.04, [1, 2, 3], magic=b"V3DI"), "the file holds a peak list (DI), not a scan", 2),
        (rd(5, 0.02, 5.04, [1, 2, 3], magic=b"D3RD"), "version D3 (angles packed in 16 bits) is not read", 0),
        (rd(5, 0.0, 5.04, [1, 2, 3]), "the range from 5 to 5.04 in steps of 0 is no scan", 214),
        (rd(5, 0.02, 5.04, [])[:200], "the input ends in the 250-byte header", 200),
        (rd(5, 0.02, 5.04, []), "the input ends before the first count", 250),
        (b"V5RD" + bytes(600), "the input ends in the 810-byte header", 604),
    ],
)
def test_damaged_or_other_files_are_refused_at_their_byte(data: bytes, message: str, byte: int) -> None:
    with pytest.raises(FormatError) as raised:
        difrak_scans.read(data)  # detected by the header, even where it refuses
    assert str(raised.value) == f"philips_rd: {message} (byte {byte})"
    assert (raised.value.format, raised.value.line, raised.value.byte) == ("philips_rd", None, byte)


def test_counts_cut_short_are_marked() -> None:
    data = generated_files.philips_rd(random.Random(3), 40)
    whole = difrak_scans.read(data)[0]
    m = difrak_scans.read(data[: 250 + 2 * 17 + 1])
    (scan,) = m.scans
    assert (len(scan), scan.meta["status"], scan.meta["points_expected"], m.meta["truncated"]) == (17, "truncated", 40, True)
    np.testing.assert_array_equal(scan.y, whole.y[:17])


def test_an_rd_name_over_other_contents_is_refused_by_this_reader(tmp_path: Path) -> None:
    path = tmp_path / "notes.rd"
    path.write_bytes(b"1 2\n3 4\n5 6 7 8\n")
    with pytest.raises(FormatError, match=r"^philips_rd: not a Philips RD file: it does not start with V3RD or V5RD"):
        difrak_scans.read(path)
