"""XFIT/Koalariet XDD through difrak_scans.read: the fixture and FullProf files of the same layout
against xylib's readings, the comment, the range as the count, and detection beside FullProf's
free layout, which is the same without a comment."""

from __future__ import annotations

import io
import random
from collections.abc import Callable
from pathlib import Path

import numpy as np
import pytest

import difrak_scans
import generated_files
from difrak_scans import FormatError
from test_scans_cpi import assert_read_alike, copied
from test_scans_prefixes import cuts_read_as_less, inside_the_last_number

FIXTURE = Path(__file__).resolve().parents[1] / "data" / "xfit_xdd" / "quartz.xdd"


def _named(content: bytes, name: str) -> io.BytesIO:
    handle = io.BytesIO(content)
    handle.name = name  # type: ignore[attr-defined]
    return handle


def test_the_fixture_reads_as_xylib_reads_it(tmp_path: Path) -> None:
    m = difrak_scans.read(FIXTURE)
    assert (m.format, m.meta["comment"]) == ("xfit_xdd", "Quartz, Cu Ka1\nstep scan, 2 s a step")
    (scan,) = m.scans
    assert (scan.axis, scan.unit, len(scan)) == ("2theta", "deg", 31)
    assert_read_alike(scan, copied(FIXTURE, tmp_path), "xfit_xdd")


@pytest.mark.parametrize(
    ("name", "points", "after"),
    [
        ("fullprof/crysfml08_hmt.dat", 7751, None),
        # 8001 values under a range of 7901: xylib stops at the range's count, as this reader does.
        ("fullprof/crysfml08_rutana.dat", 7901, 100),
    ],
)
def test_fullprof_free_files_read_as_xylib_reads_them(
    real_file: Callable[[str], Path], tmp_path: Path, name: str, points: int, after: int | None
) -> None:
    path = real_file(name)
    m = difrak_scans.read(path, format="xfit_xdd")
    assert (len(m[0]), m[0].meta.get("values_after_range")) == (points, after)
    assert_read_alike(m[0], copied(path, tmp_path), "xfit_xdd")
    # By detection they stay FullProf's, unless the name says .xdd.
    assert difrak_scans.read(path).format == "fullprof"
    assert difrak_scans.read(_named(path.read_bytes(), "pattern.xdd")).format == "xfit_xdd"


def test_the_range_may_follow_the_comment_on_its_line() -> None:
    m = difrak_scans.read(b"/* c */ 5 0.02 5.06 Title\n1 2 3 4\n")
    assert (m.format, m.meta["comment"], m.meta["title"]) == ("xfit_xdd", "c", "Title")
    np.testing.assert_allclose(m[0].x, [5, 5.02, 5.04, 5.06], rtol=0, atol=1e-12)


@pytest.mark.parametrize(
    ("text", "message", "line"),
    [
        (b"/* open\n5 0.02 5.06\n", "the comment has no closing */", 2),
        (b"/* c */\nhello 1 2\n", "'hello 1 2' is no \"start step end\" line of whole steps", 2),
        (b"/* c */\n5 0.02 5.06\n1 2\n3\n", "the values end after 3 of the 4 counts that 5 to 5.06 by 0.02 gives", 4),
        (b"5 0.02 5.06\n1 2\nthree 4\n", "'three 4' is not a line of counts", 3),
    ],
)
def test_damaged_files_are_refused_with_their_place(text: bytes, message: str, line: int) -> None:
    with pytest.raises(FormatError) as caught:
        difrak_scans.read(text, format="xfit_xdd")
    assert (caught.value.format, caught.value.line) == ("xfit_xdd", line)
    assert message in str(caught.value)


@pytest.mark.parametrize(
    ("text", "fmt"),
    [
        (b"/* a\n b */\n  5 0.02 5.06\n1 2 3 4\n", "xfit_xdd"),
        (b"  5 0.02 5.06\n1 2 3 4\n", "fullprof"),
        # A comment over x y rows (a TOPAS .xy) is columns; over rows of three under a range of
        # three, a table of columns too.
        (b"/* c */\n10 7\n10.5 8\n11 9\n", "xy"),
        (b"/* c */\n10 0.5 12\n10.5 7 1\n11 8 1\n", "xye"),
    ],
)
def test_detection_by_the_comment(text: bytes, fmt: str) -> None:
    assert difrak_scans.read(_named(text, "scan.dat")).format == fmt


def test_every_prefix_fails_or_differs_only_inside_the_last_count() -> None:
    for data in (generated_files.xfit_xdd(random.Random(3), 40), FIXTURE.read_bytes()):
        assert set(cuts_read_as_less(data, "xfit_xdd", range(len(data)))) <= set(inside_the_last_number(data))
