"""Which files a folder or a pattern names: read_many and find_files take the files some reader
claims (by the native detection, not by extensions), and each measurement says its source."""

from __future__ import annotations

import gzip
import os
from collections.abc import Callable
from pathlib import Path

import numpy as np
import pytest

import difrak_scans
from difrak_scans import _native

XY = b"# 2theta intensity\n10 1\n10.5 2\n11 3\n"


@pytest.fixture
def folder(tmp_path: Path) -> Path:
    """Diffraction files beside files that no reader claims, in a tree."""
    root = tmp_path / "data"
    (root / "deep").mkdir(parents=True)
    (root / ".hidden").mkdir()
    (root / "a.xy").write_bytes(XY)
    (root / "deep" / "b.dat").write_bytes(b"1 10\n2 20\n3 30\n")  # .dat names no format
    (root / "deep" / "c.xy.gz").write_bytes(gzip.compress(XY))
    (root / "deep" / "broken.xrdml").write_bytes(b"not xml at all")  # claimed by its name
    (root / "notes.txt").write_bytes(b"Measured on Tuesday.\nSample looked fine.\n")
    (root / "licence.dat").write_bytes(b"Permission is hereby granted, free of charge.\n")
    (root / "photo.png").write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(64))
    (root / ".hidden" / "d.xy").write_bytes(XY)
    (root / ".e.xy").write_bytes(XY)
    return root


def test_detect_is_the_reads_detection() -> None:
    cases = [
        (b"1 2\n3 4\n", "a.dat", "xy"),
        (b"1,2\n3,4\n", "a.dat", "csv"),
        (b"RAW4.00\0" + bytes(100), "x.bin", "bruker_raw"),
        (b"Measured on Tuesday.\n", "notes.txt", None),
        (b"garbage", "x.gsa", "gsas"),  # the name alone, where nothing claims the contents
        (b"garbage", "x.xrdml", None),  # XRDML is known by its root element alone
        (b"", "empty", None),
    ]
    for head, name, expected in cases:
        assert _native.detect(head, name) == expected, (head, name)
    # Only the first 4 KiB count, as for a read.
    assert _native.detect(b"#" * 5000 + b"\n1 2\n", "a.xy") == "xy"


def test_a_folder_is_walked_for_the_files_some_reader_claims(folder: Path) -> None:
    expected = [folder / "a.xy", folder / "deep" / "b.dat", folder / "deep" / "broken.xrdml",
                folder / "deep" / "c.xy.gz"]
    assert difrak_scans.find_files(folder) == expected
    outcomes = list(difrak_scans.read_many(folder, threads=2, return_exceptions=True))
    assert [o.source if isinstance(o, difrak_scans.Measurement) else type(o).__name__ for o in outcomes] == [
        str(expected[0]), str(expected[1]), "FormatError", str(expected[3])]
    assert outcomes[1].format == "xy" and outcomes[3].format == "xy"
    np.testing.assert_array_equal(outcomes[3][0].y, [1, 2, 3])


def test_a_glob_pattern_names_the_claimed_files_it_matches(folder: Path) -> None:
    assert difrak_scans.find_files(str(folder / "**" / "*.dat")) == [folder / "deep" / "b.dat"]
    recursive = [m.source for m in difrak_scans.read_many(f"{folder}/**/*.xy*")]
    assert recursive == [str(folder / "a.xy"), str(folder / "deep" / "c.xy.gz")]
    # A folder the pattern matches is walked, as a folder given is.
    outcomes = difrak_scans.read_many(f"{folder}/*", return_exceptions=True)
    assert [getattr(o, "source", None) for o in outcomes] == [
        str(folder / "a.xy"), str(folder / "deep" / "b.dat"), None, str(folder / "deep" / "c.xy.gz")]


def test_a_single_path_string_is_one_source_not_its_characters(tmp_path: Path) -> None:
    path = tmp_path / "s.xy"
    path.write_bytes(XY)
    for source in (str(path), path):
        (m,) = difrak_scans.read_many(source)
        assert m.source == str(path)
    with pytest.raises(FileNotFoundError):
        list(difrak_scans.read_many(str(tmp_path / "missing.xy")))
    with pytest.raises(TypeError, match="read_many"):
        difrak_scans.read_many(XY)  # type: ignore[arg-type]


def test_a_named_format_reads_every_file_of_a_folder(tmp_path: Path) -> None:
    (tmp_path / "one.txt").write_bytes(b"1,2\n3,4\n")
    (tmp_path / "two.txt").write_bytes(b"5,6\n")
    measurements = list(difrak_scans.read_many(tmp_path, format="csv"))
    assert [(Path(m.source or "").name, m.format) for m in measurements] == [("one.txt", "csv"), ("two.txt", "csv")]
    with pytest.raises(ValueError, match="unknown format"):
        difrak_scans.read_many(tmp_path, format="jpeg")


def test_source_is_the_path_or_the_file_objects_name(tmp_path: Path) -> None:
    path = tmp_path / "s.xy"
    path.write_bytes(XY)
    assert difrak_scans.read(path).source == str(path)
    assert difrak_scans.read(os.fspath(path)).source == str(path)
    with path.open("rb") as handle:
        assert difrak_scans.read(handle).source == str(path)
    assert difrak_scans.read(XY).source is None
    zipped = tmp_path / "s.xy.gz"
    zipped.write_bytes(gzip.compress(XY))
    assert difrak_scans.read(zipped).source == str(zipped)


def test_the_real_data_folder_walks_to_the_files_that_read(real_file: Callable[[str], Path]) -> None:
    root = real_file(".")
    found = set(difrak_scans.find_files(root))
    # The notes beside the files are prose that no reader claims.
    assert root / "SOURCES.md" not in found and root / "FORMAT-NOTES.md" not in found
    for path in sorted(p for p in root.rglob("*") if p.is_file()):
        try:
            difrak_scans.read(path)
        except difrak_scans.FormatError as error:
            # Passed over only where the read would not recognise the format either.
            assert path in found or "not recognised" in str(error), path
            continue
        assert path in found, path
