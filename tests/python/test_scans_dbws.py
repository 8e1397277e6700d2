"""DBWS (and DMPLOT) observed data through difrak_scans.read: the fixture in the standard layout
and a FullProf file with DBWS's header against xylib's readings, the header read at its columns,
the range as the count, and detection beside FullProf's free layout, which shares the header."""

from __future__ import annotations

import io
import random
from collections.abc import Callable
from pathlib import Path

import numpy as np
import pytest

import difrak_scans
import generated_files
import xylib_reading
from difrak_scans import FormatError
from test_scans_cpi import assert_read_alike, copied
from test_scans_prefixes import cuts_read_as_less, inside_the_last_number

FIXTURE = Path(__file__).resolve().parents[1] / "data" / "dbws" / "corundum.rit"


def _named(content: bytes, name: str) -> io.BytesIO:
    handle = io.BytesIO(content)
    handle.name = name  # type: ignore[attr-defined]
    return handle


def test_the_fixture_reads_as_xylib_reads_it(tmp_path: Path) -> None:
    m = difrak_scans.read(FIXTURE)
    assert (m.format, m.meta["title"]) == ("dbws", "Corundum standard, Cu Ka")
    (scan,) = m.scans
    assert (scan.axis, scan.unit, len(scan)) == ("2theta", "deg", 32)
    assert_read_alike(scan, copied(FIXTURE, tmp_path), "dbws")


def test_a_fullprof_file_with_dbws_header_reads_as_xylib_reads_it(
    real_file: Callable[[str], Path], tmp_path: Path
) -> None:
    # si3n4r holds DBWS's 8-column header over ten counts a line: FullProf's by detection (its
    # folder says so), DBWS's when named.
    path = real_file("fullprof/crysfml08_si3n4r.dat")
    assert difrak_scans.read(path).format == "fullprof"
    m = difrak_scans.read(path, format="dbws")
    assert (len(m[0]), m[0].y[0], m[0].y[-1]) == (1700, 1471, 2225)
    assert m.meta["title"].startswith("SI3N4  RR")
    assert_read_alike(m[0], copied(path, tmp_path), "dbws")
    assert difrak_scans.read(_named(path.read_bytes(), "si3n4r.dbw")).format == "dbws"


def test_wider_header_fields_are_refused_at_their_column(real_file: Callable[[str], Path], tmp_path: Path) -> None:
    # hmt's "    5.0000     .0200  160.0000": xylib reads it at the same columns and puts every
    # point at 5; the columns hold no step, so this reader refuses it (FullProf's reading takes it).
    path = real_file("fullprof/crysfml08_hmt.dat")
    with pytest.raises(FormatError, match=r"the STEP at columns 9-16 is not a number \(line 1\)"):
        difrak_scans.read(path, format="dbws")
    ((x, _, _),) = xylib_reading.read(copied(path, tmp_path), "dbws")
    assert set(x) == {5.0}
    assert difrak_scans.read(path).format == "fullprof"


def test_start_to_stop_gives_the_count(tmp_path: Path) -> None:
    # xylib goes on past STOP with every value; the header's range is what the file states.
    path = tmp_path / "longer.rit"
    path.write_bytes(FIXTURE.read_bytes() + b"    901.    902.    903.\r\n")
    scan = difrak_scans.read(path)[0]
    assert (len(scan), scan.meta["values_after_range"]) == (32, 3)
    ((_, y, _),) = xylib_reading.read(path, "dbws")
    assert len(y) == 35
    np.testing.assert_array_equal(scan.y, y[:32])


def test_fields_that_touch_are_read_at_their_columns() -> None:
    m = difrak_scans.read(b"  -5.0000.020000-4.94000Title\n1, 2 3\n4\n")
    assert (m.format, m.meta["title"], m[0].y.tolist()) == ("dbws", "Title", [1, 2, 3, 4])
    np.testing.assert_allclose(m[0].x, [-5, -4.98, -4.96, -4.94], rtol=0, atol=1e-12)


@pytest.mark.parametrize(
    ("text", "message", "line"),
    [
        (b"   5.000   0.020  Title\n1\n", "the STOP at columns 17-24 is not a number", 1),
        (b"   5.000   0.030   5.100\n1 2 3 4\n", "5 to 5.1 by 0.03 is no whole number of steps", 1),
        (b"   5.000   0.020   5.060\n1 2 3\n", "the values end after 3 of the 4 counts that 5 to 5.06 by 0.02 gives", 2),
        (b"   5.000   0.020   5.060\n1 2\n3 x\n", "'3 x' is not a line of counts", 3),
    ],
)
def test_damaged_files_are_refused_with_their_place(text: bytes, message: str, line: int) -> None:
    with pytest.raises(FormatError) as caught:
        difrak_scans.read(text, format="dbws")
    assert (caught.value.format, caught.value.line) == ("dbws", line)
    assert message in str(caught.value)


@pytest.mark.parametrize(
    ("name", "fmt"), [("scan.dbw", "dbws"), ("scan.rit", "dbws"), ("scan.neu", "dbws"), ("scan.dat", "fullprof")]
)
def test_a_free_header_over_ten_counts_a_line_is_dbws_only_by_its_name(name: str, fmt: str) -> None:
    text = b"   10.00    0.02   10.30 Title\n" + b"     100" * 10 + b"\n" + b"     100" * 6 + b"\n"
    assert difrak_scans.read(_named(text, name)).format == fmt


def test_every_prefix_fails_or_differs_only_inside_the_last_count() -> None:
    for data in (generated_files.dbws(random.Random(3), 40), FIXTURE.read_bytes()):
        assert set(cuts_read_as_less(data, "dbws", range(len(data)))) <= set(inside_the_last_number(data))
