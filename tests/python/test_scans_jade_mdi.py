"""Jade (Materials Data Inc.) .mdi through difrak_scans.read: the fixture built from the layout's
description, the header's points against its range, the closing -1, detection by the header line
and refusals with their place. No other program at hand reads the format."""

from __future__ import annotations

import io
from pathlib import Path

import numpy as np
import pytest

import difrak_scans
from difrak_scans import FormatError
from test_scans_prefixes import cuts_read_as_less

FIXTURE = Path(__file__).resolve().parents[1] / "data" / "jade_mdi" / "demo08.mdi"
HEAD = b"Demo\n 10.000 0.0400  4.0 CU  1.540598  10.120      4\n"


def test_the_fixture_with_its_header() -> None:
    m = difrak_scans.read(FIXTURE)
    assert m.format == "jade_mdi"
    assert (m.meta["title"], m.meta["anode"], m.meta["wavelength"]) == ("09/11/91 DIF Demo08: 10-173", "CU", 1.540598)
    assert m.meta["header"] == "10.000 0.0400  4.0 CU  1.540598  11.000     26"
    (scan,) = m.scans
    assert (scan.axis, scan.unit, len(scan)) == ("2theta", "deg", 26)
    np.testing.assert_allclose(scan.x[[0, -1]], [10.0, 11.0], rtol=0, atol=1e-12)
    assert (scan.y[0], scan.y[-1]) == (450, 168)


@pytest.mark.parametrize(
    ("text", "message", "line"),
    [
        (b"Demo\n10 0.04 4 Cu 1.54 10.12\n", "the header line holds 6 items", 2),
        (b"Demo\n10 0.04 4 Cu 1.54 10.12 5\n", "the header's 5 points are not the 4 of 10 to 10.12 by 0.04", 2),
        (HEAD + b"1 2\n3\n", "the values end after 3 of the 4 counts that 10 to 10.12 by 0.04 gives", 4),
        (HEAD + b"1 2 3 4\n", "the counts end without the closing -1", 3),
        (HEAD + b"1 2 3 4 5 -1\n", "more counts than the header's 4 points", 3),
        (HEAD + b"1 2 3 4 -1\n5\n", "text after the closing -1", 4),
    ],
)
def test_damaged_files_are_refused_with_their_place(text: bytes, message: str, line: int) -> None:
    with pytest.raises(FormatError) as caught:
        difrak_scans.read(text, format="jade_mdi")
    assert (caught.value.format, caught.value.line) == ("jade_mdi", line)
    assert message in str(caught.value)


def test_every_prefix_of_the_fixture_fails_or_is_the_whole() -> None:
    # The header's points and the closing -1: a file cut anywhere is refused.
    data = FIXTURE.read_bytes()
    assert cuts_read_as_less(data, "jade_mdi", range(len(data))) == []


@pytest.mark.parametrize("name", ["scan.mdi", "scan.dat", None])
def test_the_header_line_decides_whatever_the_name(name: str | None) -> None:
    handle = io.BytesIO(FIXTURE.read_bytes())
    if name is not None:
        handle.name = name  # type: ignore[attr-defined]
    assert difrak_scans.read(handle).format == "jade_mdi"
