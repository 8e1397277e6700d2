"""The README's tables of formats against what the module and xylib say they read: a format added
to the table of formats, or to xylib, without its row in the README is caught here."""

from __future__ import annotations

import re
import subprocess

import pytest

import difrak_scans
import xylib_reading
from conftest import REPO

README = REPO / "README.md"


def section(title: str) -> str:
    """The README's text under `### title`, up to the next heading of any level."""
    if not README.is_file():
        pytest.skip("README.md is not beside the tests")
    text = README.read_text(encoding="utf-8")
    match = re.search(rf"^### {re.escape(title)}\n(.*?)(?=^#)", text, re.S | re.M)
    assert match, f"README.md has no section '### {title}'"
    return match.group(1)


def test_every_format_read_has_its_row_in_the_per_format_table() -> None:
    per_format = section("Metadata").partition("Per format:")[2]
    first_cells = re.findall(r"^\| ([^|]*)\|", per_format, re.M)
    rows = {name for cell in first_cells for name in re.findall(r"`([a-z0-9_]+)`", cell)}
    assert set(difrak_scans.FORMATS) - rows == set()


def test_every_format_xylib_lists_is_named_in_the_table_of_other_readers() -> None:
    listing = subprocess.run([xylib_reading.xyconv(), "-l"], capture_output=True, text=True, check=True).stdout
    names = [line.split()[0] for line in listing.splitlines() if line.strip()]
    assert len(names) > 10, listing
    table = section("Formats other readers know")
    # Each row names xylib's formats in backticks after "xylib".
    named = {name for cell in re.findall(r"xylib ([^|]*)", table) for name in re.findall(r"`([a-z0-9_]+)`", cell)}
    assert [name for name in names if name not in named] == []
