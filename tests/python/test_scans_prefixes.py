"""Properties every format of the table must keep, on a generated file of each format that the
test generators write: detection by contents gives the format's own row, and a file cut short is
never read as a shorter measurement without a mark. Every prefix of a format whose structure
declares its size or its end gives an error, scans marked as truncated, or the same scans as the
whole file; the real files of those formats are held to the same, on sampled prefixes."""

from __future__ import annotations

import functools
import random
from pathlib import Path

import pytest

import difrak_scans
import generated_files
from difrak_scans import FormatError

# Rows of numbers declare no end: a prefix of whole rows is a smaller file of the same format.
# A Fit2D .chi file states its point count, but the rows present are read (the count is kept as
# points_declared); a UXD range's counts run to the next key or the end, whatever _STEPCOUNT says.
# A pdCIF loop ends where the values do, and FullProf's XYDATA rows and free counts as well (the
# layouts that declare their size are held to it in test_scans_pdcif.py and test_scans_fullprof.py).
# CPI, DBWS and XDD counts run to the end of the input: their range refuses a file that lacks a
# count, but a cut inside the last one leaves a shorter number (their tests hold them to that).
DECLARE_NO_END = {"xy", "xye", "csv", "chi", "uxd", "pdcif", "fullprof", "cpi", "dbws", "xfit_xdd"}
WRITTEN = [name for name in difrak_scans.FORMATS if hasattr(generated_files, name)]
DECLARE_AN_END = [name for name in difrak_scans.FORMATS if name not in DECLARE_NO_END]
# Formats of which no redistributable real file exists: their generated files are held to every
# prefix above, and the real-file property waits for a file.
NO_REAL_FILE = {"cpi", "dbws", "xfit_xdd", "jade_mdi", "philips_rd", "philips_udf", "rigaku_dat"}


@pytest.mark.parametrize("name", WRITTEN)
def test_detection_gives_the_formats_own_row(name: str) -> None:
    data = getattr(generated_files, name)(random.Random(3), 40)
    assert difrak_scans.read(data).format == name


def is_marked(m: difrak_scans.Measurement) -> bool:
    return bool(m.meta.get("truncated")) or any(s.meta.get("status") == "truncated" for s in m.scans)


def inside_the_last_number(data: bytes) -> range:
    """The cuts that fall inside the input's last number (a DOS end-of-file byte after it aside)."""
    end = len(data.rstrip(b" \t\r\n\x1a"))
    start = end
    while start > 0 and data[start - 1 : start] not in (b" ", b"\t", b"\r", b"\n", b","):
        start -= 1
    return range(start + 1, end)


def cuts_read_as_less(data: bytes, name: str, cuts: range | list[int]) -> list[int]:
    """The cuts of `data` that read as a measurement other than the whole one, without a mark."""
    whole = difrak_scans.read(data, format=name)
    unmarked_shorter = []
    for cut in cuts:
        try:
            part = difrak_scans.read(data[:cut], format=name)
        except (FormatError, OSError):
            continue
        same = len(part.scans) == len(whole.scans) and all(
            a.x.tolist() == b.x.tolist() and a.y.tolist() == b.y.tolist()
            for a, b in zip(part.scans, whole.scans)
        )
        if not (same or is_marked(part)):
            unmarked_shorter.append(cut)
    return unmarked_shorter


@pytest.mark.parametrize("name", [n for n in WRITTEN if n not in DECLARE_NO_END])
def test_every_prefix_fails_is_marked_or_is_the_whole(name: str) -> None:
    data = getattr(generated_files, name)(random.Random(3), 40)
    assert cuts_read_as_less(data, name, range(len(data))) == [], f"{name}: cuts read as less without a mark"


@functools.cache
def real_files_by_format(folder: Path) -> dict[str, list[Path]]:
    """The real files under `folder`, by the format detection gives them."""
    found: dict[str, list[Path]] = {}
    for path in sorted(p for p in folder.rglob("*") if p.is_file() and p.suffix != ".md"):
        try:
            found.setdefault(difrak_scans.read(path).format, []).append(path)
        except (FormatError, OSError):
            continue
    return found


# Every byte of a file's last stretch, where its closing marks and last values are, and a fixed
# number of cuts spread over the rest.
TAIL_BYTES = 200
SPREAD_CUTS = 100


@pytest.mark.parametrize("name", DECLARE_AN_END)
def test_every_sampled_prefix_of_the_real_files_fails_is_marked_or_is_the_whole(
    name: str, real_file
) -> None:
    files = real_files_by_format(real_file(""))  # skipped where the real files are absent
    if name in NO_REAL_FILE:
        assert not files.get(name), f"{name} has real files now: take it out of NO_REAL_FILE"
        return
    assert files.get(name), f"no real file reads as {name}"
    for path in files[name]:
        data = path.read_bytes()
        tail = max(0, len(data) - TAIL_BYTES)
        step = max(1, tail // SPREAD_CUTS)
        cuts = [*range(0, tail, step), *range(tail, len(data))]
        assert cuts_read_as_less(data, name, cuts) == [], f"{path.name}: cuts read as less without a mark"
