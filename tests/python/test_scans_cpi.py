"""Sietronics CPI through difrak_scans.read: the fixture built from the layout's description
against xylib's reading of it, the header's angles as the count, decimal commas, detection by the
marker line, and refusals with their place."""

from __future__ import annotations

import io
import random
from pathlib import Path

import numpy as np
import pytest

import difrak_scans
import generated_files
import xylib_reading
from difrak_scans import FormatError
from test_scans_prefixes import cuts_read_as_less, inside_the_last_number

FIXTURE = Path(__file__).resolve().parents[1] / "data" / "cpi" / "sietronics.cpi"
def copied(path: Path, folder: Path) -> Path:
    """`path` copied into `folder`: xyconv writes its reading beside the file it reads."""
    copy = folder / path.name
    copy.write_bytes(path.read_bytes())
    return copy


def assert_read_alike(scan: difrak_scans.Scan, path: Path, xylib_type: str) -> None:
    """The scan's x and y against xylib's reading of `path`, to the six decimals it prints."""
    ((x, y, _),) = xylib_reading.read(path, xylib_type)
    np.testing.assert_allclose(scan.x, x, rtol=0, atol=5e-7)
    np.testing.assert_allclose(scan.y, y, rtol=0, atol=5e-7)


HEADER = b"SIETRONICS XRD SCAN\n5.00\n5.10\n0.05\nCu\n1.54056\n1-1-1900\n0.600\nHH117 CaO\nSCANDATA\n"


def test_the_fixture_reads_as_xylib_reads_it(tmp_path: Path) -> None:
    m = difrak_scans.read(FIXTURE)
    assert m.format == "cpi"
    (scan,) = m.scans
    assert (scan.axis, scan.unit, scan.meta["axis_label"]) == ("2theta", "deg", "2Theta")
    assert (m.meta["anode"], m.meta["wavelength"], m.meta["comment"]) == ("Cu", 1.5406, "SMRR-1 quartz")
    assert (scan.meta["started"], scan.meta["scan_speed"]) == ("2002-04-29", 0.08)
    assert_read_alike(scan, copied(FIXTURE, tmp_path), "cpi")


def test_the_end_angle_gives_the_count(tmp_path: Path) -> None:
    # Readers differ: xylib takes every line after SCANDATA; the header's end angle is what the
    # file states, so the points stop there and the rest are counted.
    path = tmp_path / "longer.cpi"
    path.write_bytes(FIXTURE.read_bytes() + b"999\r\n998\r\n")
    scan = difrak_scans.read(path)[0]
    assert (len(scan), scan.x[-1], scan.meta["values_after_range"]) == (16, pytest.approx(5.3), 2)
    ((_, y, _),) = xylib_reading.read(path, "cpi")
    assert len(y) == 18
    np.testing.assert_array_equal(scan.y, y[:16])


def test_decimal_commas_as_a_comma_locale_writes_them() -> None:
    text = (b"SIETRONICS XRD SCAN\n3.01\n3.09\n0.02\nCu\n1,5406\n11/10/2012 14:41:24\n2,0\n08-946 Sample\n"
            b"SCANDATA\n60.0000000\n50.0000000\n40,5\n30.0000000\n20.0000000")
    m = difrak_scans.read(text)
    assert (m.format, m.meta["wavelength"], m[0].meta["started"]) == ("cpi", 1.5406, "2012-10-11T14:41:24")
    assert m[0].y.tolist() == [60, 50, 40.5, 30, 20]
    np.testing.assert_allclose(m[0].x, [3.01, 3.03, 3.05, 3.07, 3.09], rtol=0, atol=1e-12)


@pytest.mark.parametrize(
    ("text", "message", "line"),
    [
        (b"SIETRONICS\n5\n", 'the first line is not "SIETRONICS XRD SCAN"', 1),
        (b"SIETRONICS XRD SCAN\nten\n", "the start angle is not a number", 2),
        (b"SIETRONICS XRD SCAN\n6\n5\n0.1\n", "the angles 6 to 5 by 0.1 give no points", 4),
        (b"SIETRONICS XRD SCAN\n5\n5.1\n0.05\nCu\n", "no SCANDATA line after the header", 5),
        (HEADER + b"1\n2\n", "the values end after 2 of the 3 counts that 5 to 5.1 by 0.05 gives", 12),
        (HEADER + b"1\n2 3\n", "'2 3' stands where a count belongs", 12),
    ],
)
def test_damaged_files_are_refused_with_their_place(text: bytes, message: str, line: int) -> None:
    with pytest.raises(FormatError) as caught:
        difrak_scans.read(text, format="cpi")
    assert (caught.value.format, caught.value.line) == ("cpi", line)
    assert message in str(caught.value)


@pytest.mark.parametrize("name", ["scan.cpi", "scan.dat", "scan.xy", None])
def test_the_marker_line_decides_whatever_the_name(name: str | None) -> None:
    handle = io.BytesIO(FIXTURE.read_bytes())
    if name is not None:
        handle.name = name  # type: ignore[attr-defined]
    assert difrak_scans.read(handle).format == "cpi"


def test_every_prefix_fails_or_differs_only_inside_the_last_count() -> None:
    # One count a line to the end of the file: a cut between counts leaves fewer than the
    # header's angles give; a cut inside the last one leaves a shorter number.
    for data in (generated_files.cpi(random.Random(3), 40), FIXTURE.read_bytes()):
        assert set(cuts_read_as_less(data, "cpi", range(len(data)))) <= set(inside_the_last_number(data))
