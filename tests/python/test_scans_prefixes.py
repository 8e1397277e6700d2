"""Properties every format of the table must keep, on a generated file of each format that the
test generators write: detection by contents gives the format's own row, and a file cut short is
never read as a shorter measurement without a mark. Every prefix of a format whose structure
declares its size or its end gives an error, scans marked as truncated, or the same scans as the
whole file."""

import random

import pytest

import difrak_scans
import generated_files
from difrak_scans import FormatError

# Rows of numbers declare no end: a prefix of whole rows is a smaller file of the same format.
DECLARE_NO_END = {"xy", "xye", "csv", "chi"}
WRITTEN = [name for name in difrak_scans.FORMATS if hasattr(generated_files, name)]


@pytest.mark.parametrize("name", WRITTEN)
def test_detection_gives_the_formats_own_row(name: str) -> None:
    data = getattr(generated_files, name)(random.Random(3), 40)
    assert difrak_scans.read(data).format == name


def is_marked(m: difrak_scans.Measurement) -> bool:
    return bool(m.meta.get("truncated")) or any(s.meta.get("status") == "truncated" for s in m.scans)


@pytest.mark.parametrize("name", [n for n in WRITTEN if n not in DECLARE_NO_END])
def test_every_prefix_fails_is_marked_or_is_the_whole(name: str) -> None:
    data = getattr(generated_files, name)(random.Random(3), 40)
    whole = difrak_scans.read(data, format=name)
    unmarked_shorter = []
    for cut in range(len(data)):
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
    assert unmarked_shorter == [], f"{name}: cuts read as less without a mark"
