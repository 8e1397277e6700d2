"""The difrak command on batches as users give them: named formats, output names that never
collide, -o FILE and -o -, folders with files no reader claims, incomplete scans, and scans
converted to another axis or to counts per second."""

from __future__ import annotations

import json
import subprocess
import sys
from collections.abc import Callable
from pathlib import Path

import numpy as np
import pytest

import difrak_scans

XYE = b"# wavelength: 1.5406\n# 2theta intensity su\n10 100 5\n20 110 6\n30 120 7\n"


def difrak(*args: str | Path, cwd: Path | None = None) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, "-m", "difrak_scans", *map(str, args)],
                          capture_output=True, text=True, cwd=cwd)


def test_a_format_the_contents_do_not_tell_is_named_with_format(tmp_path: Path) -> None:
    # Ten counts a row: no header of a known layout, so detection refuses the rows.
    path = tmp_path / "counts.txt"
    path.write_bytes(b"1 2 3 4 5 6 7 8 9 10\n11 12 13 14 15 16 17 18 19 20\n")
    refused = difrak("info", path)
    assert refused.returncode == 1
    assert "name it with --format NAME" in refused.stderr
    csv = tmp_path / "table.txt"
    csv.write_bytes(b"10;100\n11;110\n")
    run = difrak("info", "--json", "--format", "csv", csv)
    assert run.returncode == 0, run.stderr
    assert json.loads(run.stdout)["format"] == "csv"
    unknown = difrak("info", "--format", "jpeg", csv)
    assert unknown.returncode == 2 and "invalid choice: 'jpeg'" in unknown.stderr


def test_the_version_is_printed() -> None:
    run = difrak("--version")
    assert run.returncode == 0 and run.stdout == f"difrak {difrak_scans.__version__}\n"


def test_inputs_of_one_name_in_different_folders_keep_their_folders(tmp_path: Path) -> None:
    for folder, value in (("a", 1), ("b", 2), ("c/deep", 3)):
        (tmp_path / folder).mkdir(parents=True)
        (tmp_path / folder / "s.xy").write_bytes(f"10 {value}\n11 {value}\n".encode())
    out = tmp_path / "out"
    run = difrak("convert", tmp_path / "a" / "s.xy", tmp_path / "b" / "s.xy", tmp_path / "c" / "deep" / "s.xy",
                 "--to", "xye", "-o", out)
    assert run.returncode == 0, run.stderr
    written = sorted(p.relative_to(out).as_posix() for p in out.rglob("*.xye"))
    assert written == ["a/s.xy.xye", "b/s.xy.xye", "c/deep/s.xy.xye"]
    assert [difrak_scans.read(out / name)[0].y[0] for name in written] == [1, 2, 3]
    # Two folders given: each one's files under its own name.
    again = tmp_path / "again"
    run = difrak("convert", tmp_path / "a", tmp_path / "b", "--to", "xy", "-o", again)
    assert run.returncode == 0, run.stderr
    assert sorted(p.relative_to(again).as_posix() for p in again.rglob("*.xy")) == ["a/s.xy.xy", "b/s.xy.xy"]


def test_no_two_outputs_of_a_batch_share_a_path(tmp_path: Path) -> None:
    # A file of three scans writes s.gsa.scanN.xy; a file named so would write one of them again.
    bank = lambda n: [f"BANK {n} 2 1 CONST 1000 5 0 0 STD".ljust(80), "       1       2".ljust(80)]  # noqa: E731
    (tmp_path / "s.gsa").write_text("\r\n".join(["title".ljust(80), *bank(1), *bank(2), *bank(3)]) + "\r\n")
    (tmp_path / "s.gsa.scan1").write_bytes(b"1 9\n2 9\n")
    out = tmp_path / "out"
    run = difrak("convert", tmp_path / "s.gsa", tmp_path / "s.gsa.scan1", "--to", "xy", "-o", out, "--force")
    assert run.returncode == 1
    assert f"{out / 's.gsa.scan1.xy'} is written from {tmp_path / 's.gsa'} in this batch already" in run.stderr
    np.testing.assert_array_equal(difrak_scans.read(out / "s.gsa.scan1.xy")[0].y, [1, 2])


def test_o_names_the_output_of_one_input(tmp_path: Path) -> None:
    path = tmp_path / "scan.xye"
    path.write_bytes(XYE)
    target = tmp_path / "result.dat"
    run = difrak("convert", path, "--to", "xy", "-o", target)
    assert run.returncode == 0, run.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["result.dat", "scan.xye"]
    np.testing.assert_array_equal(difrak_scans.read(target)[0].y, [100, 110, 120])
    # A name that ends with a slash, or an existing folder, is a folder.
    run = difrak("convert", path, "--to", "xy", "-o", f"{tmp_path / 'made'}/")
    assert run.returncode == 0, run.stderr
    assert (tmp_path / "made" / "scan.xye.xy").is_file()
    # Several scans into a one-scan format: the name's stem gets each scan's number.
    many = tmp_path / "banks.gsa"
    bank = lambda n: [f"BANK {n} 2 1 CONST 1000 5 0 0 STD".ljust(80), f"{n:8d}{n:8d}".ljust(80)]  # noqa: E731
    many.write_text("\r\n".join(["title".ljust(80), *bank(1), *bank(2)]) + "\r\n")
    run = difrak("convert", many, "--to", "csv", "-o", tmp_path / "banks.csv")
    assert run.returncode == 0, run.stderr
    assert (tmp_path / "banks.scan0.csv").is_file() and (tmp_path / "banks.scan1.csv").is_file()


def test_o_dash_writes_one_text_output_to_standard_output(tmp_path: Path) -> None:
    path = tmp_path / "scan.xye"
    path.write_bytes(XYE)
    run = difrak("convert", path, "--to", "xye", "-o", "-")
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("# format: xye\n") and run.stdout.endswith("30 120 7\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["scan.xye"]
    np.testing.assert_array_equal(difrak_scans.read(run.stdout.encode())[0].y, [100, 110, 120])
    for args, message in [
        ((path, path.with_name("other.xy")), "-o - writes one output, and 2 files are given"),
        ((path,), "Parquet is binary"),
    ]:
        if len(args) == 2:
            args[1].write_bytes(b"1 2\n")
        to = "parquet" if "Parquet" in message else "xy"
        refused = difrak("convert", *args, "--to", to, "-o", "-")
        assert refused.returncode == 2 and message in refused.stderr, refused.stderr


def test_folders_are_walked_for_files_some_reader_claims(tmp_path: Path) -> None:
    root = tmp_path / "data"
    root.mkdir()
    (root / "a.xy").write_bytes(b"1 2\n3 4\n")
    (root / "scan.dat").write_bytes(b"1 2\n3 4\n")
    (root / "notes.txt").write_bytes(b"Measured on Tuesday.\n")
    (root / "licence.dat").write_bytes(b"Permission is hereby granted, free of charge.\n")
    run = difrak("info", root)
    assert run.returncode == 0, run.stderr
    assert "a.xy  xy" in run.stdout and "scan.dat  xy" in run.stdout
    assert "failed" not in run.stderr
    assert "difrak: 2 files no reader claims passed over (--skip-unknown lists them)" in run.stderr
    listed = difrak("info", root, "--skip-unknown")
    assert listed.returncode == 0
    assert f"difrak: 2 files no reader claims, not read:\n  {root / 'licence.dat'}\n  {root / 'notes.txt'}\n" in listed.stderr
    # Named on the command line, a file no reader claims fails, unless --skip-unknown.
    named = difrak("info", root / "a.xy", root / "notes.txt")
    assert named.returncode == 1 and "1 of 2 files failed" in named.stderr
    skipped = difrak("info", root / "a.xy", root / "notes.txt", "--skip-unknown")
    assert skipped.returncode == 0 and f"  {root / 'notes.txt'}" in skipped.stderr


def test_an_empty_folder_says_so(tmp_path: Path) -> None:
    empty = tmp_path / "empty"
    empty.mkdir()
    for command in (["info"], ["convert", "--to", "xy", "-o", tmp_path / "out"]):
        run = difrak(*command, empty)
        assert run.returncode == 1
        assert f"difrak: {empty}: no file that a reader claims" in run.stderr
    prose = tmp_path / "prose"
    prose.mkdir()
    (prose / "README").write_bytes(b"Nothing measured here.\n")
    run = difrak("info", prose)
    assert run.returncode == 1 and f"{prose}: no file that a reader claims" in run.stderr
    assert not (tmp_path / "out").exists()


def cut_raw(real_file: Callable[[str], Path], folder: Path, points: int) -> Path:
    """A copy of a real Bruker RAW file cut after `points` of its 3901 counts."""
    data = real_file("bruker_raw/v3_RAW1.01_xylib_Cu3Au-1.raw").read_bytes()
    path = folder / "run3.raw"
    path.write_bytes(data[: len(data) - 4 * (3901 - points)])
    return path


def test_truncated_and_aborted_scans_are_never_silent(real_file: Callable[[str], Path], tmp_path: Path) -> None:
    cut = cut_raw(real_file, tmp_path, 246)
    aborted = real_file("bruker_raw/v3_RAW1.01_reductus_test2.raw")
    m = difrak_scans.read(aborted)
    for command in (["info"], ["convert", "--to", "xy", "-o", tmp_path / "out"]):
        run = difrak(*command, cut, aborted)
        assert run.returncode == 0, run.stderr
        assert f"{cut}: scan 0 truncated, 246 of 3901 points\n" in run.stderr
        assert f"{aborted}: scan 0 aborted, {len(m[0])} points\n" in run.stderr
    strict = difrak("convert", cut, aborted, "--to", "xy", "-o", tmp_path / "strict", "--strict")
    assert strict.returncode == 1
    assert f"  {cut}: scan 0 truncated, 246 of 3901 points (--strict)" in strict.stderr
    assert not (tmp_path / "strict").exists()
    listed = json.loads(difrak("info", "--json", cut).stdout)
    assert listed["warnings"] == ["scan 0 truncated, 246 of 3901 points"]


def test_a_complete_file_has_no_warnings(real_file: Callable[[str], Path]) -> None:
    for path in ("bruker_raw/v3_RAW1.01_xylib_Cu3Au-1.raw", "xrdml/v1.3_xrayutilities_rsm_1_401scans.xrdml",
                 "stoe_raw/stoe_chemotion_LA_P-37cd_DUT-52Zr_act_EtOH.raw"):
        assert difrak_scans.read(real_file(path)).warnings() == [], path


def test_convert_to_another_axis_and_to_counts_per_second(tmp_path: Path) -> None:
    path = tmp_path / "scan.xy"
    path.write_bytes(b"# wavelength: 1.5406\n# 2theta intensity\n20 100\n40 300\n")
    for axis, unit in (("q", "1/A"), ("d", "A")):
        out = tmp_path / f"on_{axis}.xye"
        run = difrak("convert", path, "--to", "xye", "--axis", axis, "-o", out)
        assert run.returncode == 0, run.stderr
        again = difrak_scans.read(out)[0]
        expected = difrak_scans.read(path)[0].to(axis)
        assert (again.axis, again.unit) == (axis, unit)
        np.testing.assert_allclose(again.x, expected.x, rtol=1e-12)  # positions as the writer rounds them
    # Counts per second need the counting time, which this file does not give.
    refused = difrak("convert", path, "--to", "xy", "--per-second", "-o", tmp_path / "cps.xy")
    assert refused.returncode == 1 and "time_per_step" in refused.stderr
    timed = tmp_path / "timed.xrdml"
    timed.write_bytes(_xrdml(0.5))
    run = difrak("convert", timed, "--to", "xy", "--per-second", "-o", tmp_path / "cps.xy")
    assert run.returncode == 0, run.stderr
    cps = difrak_scans.read(tmp_path / "cps.xy")
    np.testing.assert_array_equal(cps[0].y, np.array([10, 20, 30]) / 0.5)
    assert cps.meta["y_unit"] == "cps"


def _xrdml(seconds: float) -> bytes:
    return (
        '<?xml version="1.0"?>\n<xrdMeasurements xmlns="http://www.xrdml.com/XRDMeasurement/1.5">'
        '<xrdMeasurement measurementType="Scan"><scan scanAxis="Gonio" status="Completed"><dataPoints>'
        '<positions axis="2Theta" unit="deg"><startPosition>10</startPosition><endPosition>11</endPosition></positions>'
        f'<commonCountingTime unit="seconds">{seconds}</commonCountingTime>'
        '<intensities unit="counts">10 20 30</intensities></dataPoints></scan></xrdMeasurement></xrdMeasurements>\n'
    ).encode()


@pytest.mark.parametrize("arguments", [["--axis", "tof"], ["--offset", "-3"]])
def test_bad_option_values_are_usage_errors(tmp_path: Path, arguments: list[str]) -> None:
    run = difrak("plot", tmp_path / "a.xy", "-o", tmp_path / "a.png", *arguments)
    assert run.returncode == 2 and "usage: difrak plot" in run.stderr
