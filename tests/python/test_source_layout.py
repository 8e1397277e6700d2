"""The house rule that keeps adding a format to one folder, one row and its tests: a format's
enumerator (Format::name) appears in its own folder of src/formats, the table of formats and the
enumeration (in the installed headers), and nowhere else in src/ or include/; the Python package
takes the names from the native table."""

import re
from pathlib import Path

import difrak_scans
from difrak_scans import _native

ROOT = Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
SOURCES = sorted(p for folder in (SRC, ROOT / "include") for p in folder.rglob("*") if p.suffix in (".cpp", ".hpp"))


def folder_of(name: str) -> Path:
    # The folder whose files define the format's content check.
    defining = {p.parent for p in SOURCES if re.search(rf"\bClaim claims_{name}\(const Head& head\) {{", p.read_text())}
    assert len(defining) == 1, (name, defining)
    return defining.pop()


def test_a_format_is_named_only_in_its_folder_and_the_table() -> None:
    table = {SRC / "formats" / "registry.cpp", SRC / "formats" / "registry.hpp", SRC / "formats" / "readers.hpp",
             ROOT / "include" / "difrak" / "measurement.hpp"}
    for name, _, _ in _native.FORMATS:
        home = folder_of(name)
        outside = [
            str(p.relative_to(ROOT)) for p in SOURCES
            if p not in table and home not in p.parents and re.search(rf"\bFormat::{name}\b", p.read_text())
        ]
        assert outside == [], f"Format::{name} outside {home.relative_to(SRC)}"


def test_the_package_takes_its_names_from_the_native_table() -> None:
    assert difrak_scans.FORMATS == tuple(name for name, _, _ in _native.FORMATS)
    assert len(set(difrak_scans.FORMATS)) == len(difrak_scans.FORMATS)
