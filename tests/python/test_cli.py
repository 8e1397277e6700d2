"""The difrak command as users run it: info, convert, plot, batches with failures."""

from __future__ import annotations

import bz2
import gzip
import json
import lzma
import os
import subprocess
import sys
from collections.abc import Callable
from pathlib import Path

import numpy as np
import pytest

import difrak_scans
from generated_files import write_tree

XYE = b"# Wavelength: 1.5406\n#  2theta intensity su\n10 100 5\n10.5 110 6\n11 120 7\n"


def difrak(*args: str | Path, cwd: Path | None = None, env: dict[str, str] | None = None) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [sys.executable, "-m", "difrak_scans", *map(str, args)],
        capture_output=True,
        text=True,
        cwd=cwd,
        env=env,
    )


def _reads(path: Path) -> bool:
    try:
        difrak_scans.read(path)
    except ValueError:
        return False
    return True


@pytest.fixture
def tree(tmp_path: Path) -> tuple[Path, list[Path]]:
    root = tmp_path / "data"
    return root, write_tree(root, 21)


def test_info_lists_format_scans_and_metadata(tmp_path: Path) -> None:
    path = tmp_path / "scan.xye"
    path.write_bytes(XYE)
    run = difrak("info", path)
    assert run.returncode == 0, run.stderr
    assert f"{path}  xye, 1 scan" in run.stdout
    assert "2theta" in run.stdout and "10 .. 11" in run.stdout
    assert "wavelength: 1.5406" in run.stdout


def test_info_json_is_one_object_per_file(tree: tuple[Path, list[Path]]) -> None:
    root, paths = tree
    run = difrak("info", "--json", "--jobs", "2", root)
    readable = [str(p) for p in sorted(paths) if _reads(p)]
    assert run.returncode == (0 if len(readable) == len(paths) else 1), run.stderr
    objects = [json.loads(line) for line in run.stdout.splitlines()]
    assert [o["file"] for o in objects] == readable
    for o in objects:
        m = difrak_scans.read(o["file"])
        assert o["format"] == m.format
        assert [s["points"] for s in o["scans"]] == [len(s) for s in m]
        assert o["scans"][0]["x_first"] == m[0].x[0]


def test_walk_takes_compressed_files_some_reader_claims(tmp_path: Path) -> None:
    root = tmp_path / "data"
    (root / "deep").mkdir(parents=True)
    (root / "a.xy.gz").write_bytes(gzip.compress(b"1 2\n3 4\n"))
    (root / "deep" / "b.xye.bz2").write_bytes(bz2.compress(XYE))
    (root / "C.XY.XZ").write_bytes(lzma.compress(b"5 6\n7 8\n"))
    (root / "photo.jpg.gz").write_bytes(gzip.compress(b"not a pattern"))
    (root / "notes.gz").write_bytes(gzip.compress(b"1 2\n"))
    run = difrak("info", "--json", root)
    assert run.returncode == 0, run.stderr
    objects = [json.loads(line) for line in run.stdout.splitlines()]
    # Walked by what the contents are: notes.gz holds rows of numbers, photo.jpg.gz none.
    assert [(Path(o["file"]).relative_to(root).as_posix(), o["format"]) for o in objects] == [
        ("C.XY.XZ", "xy"), ("a.xy.gz", "xy"), ("deep/b.xye.bz2", "xye"), ("notes.gz", "xy")
    ]


def test_a_failure_mid_batch_is_listed_and_the_rest_go_on(tmp_path: Path) -> None:
    good = tmp_path / "a.xy"
    good.write_bytes(b"1 2\n3 4\n")
    broken = tmp_path / "b.xy"
    broken.write_bytes(b"1 2\n\xff\xfe\n")
    last = tmp_path / "c.xy"
    last.write_bytes(b"5 6\n")
    run = difrak("info", good, broken, tmp_path / "missing.xy", last)
    assert run.returncode == 1
    assert f"{good}  xy" in run.stdout and f"{last}  xy" in run.stdout
    assert "difrak: 2 of 4 files failed:" in run.stderr
    assert f"{broken}: FormatError: xy: stream did not contain valid UTF-8 (line 2)" in run.stderr
    assert f"{tmp_path / 'missing.xy'}: FileNotFoundError" in run.stderr


@pytest.mark.parametrize(
    "args",
    [
        [],
        ["info"],
        ["convert", "a.xy"],
        ["convert", "a.xy", "--to", "json"],
        ["info", "a.xy", "--jobs", "0"],
        ["frobnicate", "a.xy"],
    ],
)
def test_usage_errors_exit_2(args: list[str]) -> None:
    run = difrak(*args)
    assert run.returncode == 2
    assert "usage: difrak" in run.stderr


@pytest.mark.parametrize("to", ["xye", "csv"])
def test_convert_to_text_writes_one_file_per_scan_with_metadata(tmp_path: Path, to: str) -> None:
    path = tmp_path / "scan.xye"
    path.write_bytes(XYE)
    out = tmp_path / "out"
    run = difrak("convert", path, "--to", to, "-o", out)
    assert run.returncode == 0, run.stderr
    written = out / f"scan.xye.{to}"
    text = written.read_text()
    if to == "csv":
        # Plain CSV: a row of names, then the rows; no place for metadata.
        assert text.splitlines()[0].lower() == "2theta,y,e" and "#" not in text
    else:
        assert "# format: xye\n" in text and "# wavelength: 1.5406\n" in text
    again = difrak_scans.read(written)
    np.testing.assert_array_equal(again[0].x, [10, 10.5, 11])
    np.testing.assert_array_equal(again[0].y, [100, 110, 120])
    assert again[0].e is not None
    np.testing.assert_array_equal(again[0].e, [5, 6, 7])


@pytest.mark.parametrize("to", ["xye", "csv"])
def test_converted_text_keeps_the_axis_and_its_unit(tmp_path: Path, to: str) -> None:
    path = tmp_path / "scan.xy"
    path.write_bytes(b"# q_nm^-1 I\n1 2\n2 3\n")
    out = tmp_path / "out"
    run = difrak("convert", path, "--to", to, "-o", out)
    assert run.returncode == 0, run.stderr
    written = out / f"scan.xy.{to}"
    assert ("q (1/nm),y\n" if to == "csv" else "# q (1/nm) y\n") in written.read_text()
    again = difrak_scans.read(written)
    assert (again[0].axis, again[0].unit) == ("q", "1/nm")
    if to != "csv":  # plain CSV has no place for metadata
        assert again.meta["axis_label"] == "q_nm^-1"  # the first file's word, from its comment


@pytest.mark.parametrize("to", ["xye", "xy"])
def test_converted_headers_of_several_lines_stay_comments(tmp_path: Path, to: str) -> None:
    path = tmp_path / "scan.dat"
    path.write_bytes(b"/data/run1.tif\nFirst column is Omega\n2.5\nOmega I e\n10 100 5\n11 110 6\n")
    m = difrak_scans.read(path)
    assert m.meta["header"] == "/data/run1.tif\nFirst column is Omega\n2.5"
    out = tmp_path / "out"
    run = difrak("convert", path, "--to", to, "-o", out)
    assert run.returncode == 0, run.stderr
    written = out / f"scan.dat.{to}"
    assert "# header: /data/run1.tif\n#   First column is Omega\n#   2.5\n" in written.read_text()
    again = difrak_scans.read(written)
    np.testing.assert_array_equal(again[0].x, [10, 11])
    assert again[0].axis == "omega"
    # The first line comes back as "# header: ..." does; the lines after it are plain comments.
    assert again.meta["header"] == "/data/run1.tif"


def test_convert_keeps_the_walked_tree_and_refuses_to_overwrite(tree: tuple[Path, list[Path]], tmp_path: Path) -> None:
    root, paths = tree
    out = tmp_path / "out"
    first = difrak("convert", root, "--to", "xye", "-o", out, "--jobs", "2")
    readable = []
    for path in paths:
        try:
            readable.append((path, difrak_scans.read(path)))
        except ValueError:
            pass
    for path, m in readable:
        relative = path.relative_to(root)
        target = out / relative.parent / f"{relative.name}.xye"
        assert target.exists(), target
        np.testing.assert_array_equal(difrak_scans.read(target)[0].y, m[0].y)
    assert first.returncode == (0 if len(readable) == len(paths) else 1)
    second = difrak("convert", root, "--to", "xye", "-o", out)
    assert second.returncode == 1
    assert "exists; use --force to overwrite it" in second.stderr
    forced = difrak("convert", root, "--to", "xye", "-o", out, "--force")
    assert forced.returncode == first.returncode


def test_several_scans_get_numbered_files(tmp_path: Path) -> None:
    # Two GSAS banks make two scans once the GSAS reader reads every bank; until then one.
    path = tmp_path / "two.gsa"
    bank = lambda number: [f"BANK {number} 3 1 CONST 1000 5 0 0 STD".ljust(80), ("".join(f"{v:8d}" for v in (1, 2, 3))).ljust(80)]  # noqa: E731
    path.write_text("\r\n".join(["title".ljust(80), *bank(1), *bank(2)]) + "\r\n")
    m = difrak_scans.read(path)
    out = tmp_path / "out"
    run = difrak("convert", path, "--to", "csv", "-o", out)
    assert run.returncode == 0, run.stderr
    names = sorted(p.name for p in out.iterdir())
    if len(m) > 1:
        assert names == [f"two.gsa.scan{i}.csv" for i in range(len(m))]
    else:
        assert names == ["two.gsa.csv"]


def test_an_unwritable_output_folder_fails_each_file(tmp_path: Path) -> None:
    if os.geteuid() == 0:
        # root writes anywhere: a regular file in the way of the folder fails for everyone.
        out = tmp_path / "blocked"
        out.write_text("not a folder")
    else:
        out = tmp_path / "locked"
        out.mkdir(mode=0o500)
    path = tmp_path / "scan.xy"
    path.write_bytes(b"1 2\n")
    run = difrak("convert", path, "--to", "xye", "-o", out)
    assert run.returncode == 1
    assert f"{path}:" in run.stderr


pa = pytest.importorskip("pyarrow")
pq = pytest.importorskip("pyarrow.parquet")


def test_convert_to_parquet_is_a_table_of_points_and_one_of_metadata(tree: tuple[Path, list[Path]], tmp_path: Path) -> None:
    root, paths = tree
    target = tmp_path / "all.parquet"
    run = difrak("convert", root, "--to", "parquet", "-o", target, "--jobs", "2")
    table = pq.read_table(target)
    assert table.column_names == ["file", "scan", "axis", "unit", "x", "y", "e", "wavelength"]
    assert table.schema.metadata is None or b"difrak" not in table.schema.metadata
    meta = pq.read_table(tmp_path / "all_meta.parquet")
    assert meta.column_names == ["file", "scan", "key", "value", "number"]
    files = np.asarray(table.column("file").to_pylist())
    e = table.column("e")
    read_ok = 0
    for path in sorted(paths):
        try:
            m = difrak_scans.read(path)
        except ValueError:
            assert str(path) not in files
            continue
        read_ok += 1
        rows = files == str(path)
        np.testing.assert_array_equal(table.column("x").to_numpy()[rows], np.concatenate([s.x for s in m]))
        assert set(table.column("axis").to_numpy(zero_copy_only=False)[rows]) == {s.axis for s in m}
        nulls = np.asarray(e.is_null().to_pylist())[rows]
        assert nulls.tolist() == [s.e is None for s in m for _ in range(len(s))]
        formats = [r["value"] for r in meta.to_pylist() if r["file"] == str(path) and r["key"] == "format"]
        assert formats == [m.format]
    assert run.returncode == (0 if read_ok == len(paths) else 1)
    again = difrak("convert", root, "--to", "parquet", "-o", target)
    assert again.returncode == 2 and "exists; use --force" in again.stderr
    # pandas reads the points back with their columns; the metadata are rows, not a schema blob.
    pd = pytest.importorskip("pandas")
    frame = pd.read_parquet(target)
    assert list(frame.columns) == table.column_names and len(frame) == table.num_rows
    assert frame["e"].isna().sum() == e.null_count


def test_convert_to_parquet_prints_the_schema_pyarrow_reads(real_file: Callable[[str], Path], tmp_path: Path) -> None:
    target = tmp_path / "maps.parquet"
    run = difrak("convert", real_file("xrdml/v1.2_mtex_Cu_polefigure_30scans.xrdml"),
                 real_file("rasx/nomad_TwoTheta_scan_powder.rasx"), "--to", "parquet", "-o", target)
    assert run.returncode == 0, run.stderr
    schema = pq.read_schema(target)
    assert [(f.name, str(f.type)) for f in schema] == [
        ("file", "string"), ("scan", "int32"), ("axis", "string"), ("unit", "string"),
        ("x", "double"), ("y", "double"), ("e", "double"), ("wavelength", "double")]
    meta = pq.read_table(tmp_path / "maps_meta.parquet").to_pandas()
    psi = meta[meta["key"] == "Psi"]
    assert psi["number"].tolist() == [3.0 * i for i in range(30)]


def test_a_missing_optional_extra_is_a_message_not_a_traceback(tmp_path: Path) -> None:
    path = tmp_path / "scan.xy"
    path.write_bytes(b"1 2\n")
    code = (
        "import sys; sys.modules['pyarrow'] = None; sys.modules['matplotlib'] = None\n"
        "from difrak_scans.cli import main\n"
        f"a = main(['convert', {str(path)!r}, '--to', 'parquet', '-o', {str(tmp_path)!r}])\n"
        f"b = main(['plot', {str(path)!r}, '-o', {str(tmp_path / 'p.png')!r}])\n"
        "sys.exit(10 * a + b)\n"
    )
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert run.returncode == 11
    assert "Traceback" not in run.stderr
    assert "writing Parquet needs pyarrow, which is not installed: pip install 'difrak[parquet]'" in run.stderr
    assert "plotting needs matplotlib" in run.stderr


def test_plot_draws_the_files_on_one_figure(tree: tuple[Path, list[Path]], tmp_path: Path) -> None:
    pytest.importorskip("matplotlib")
    root, _ = tree
    image = tmp_path / "out.png"
    run = difrak("plot", root / "batch0", "-o", image)
    assert run.returncode in (0, 1), run.stderr
    assert image.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert difrak("plot", root / "batch0", "-o", image).returncode == 2


def test_the_console_script_is_installed() -> None:
    script = Path(sys.executable).parent / "difrak"
    run = subprocess.run([str(script), "--help"], capture_output=True, text=True)
    assert run.returncode == 0 and "info" in run.stdout and "convert" in run.stdout


def test_info_indents_values_of_several_lines(tmp_path: Path) -> None:
    # A header of several lines before the rows is kept as one value of several lines.
    path = tmp_path / "scan.dat"
    path.write_bytes(b"/data/run1.tif\nFirst column is Omega\n2.5\nOmega I e\n10 100 5\n11 110 6\n")
    from difrak_scans import cli

    assert cli.meta_line("comment", "first\nsecond") == "  comment: first\n      second"
    assert cli.meta_line("Omega", np.arange(5000.0)) == "  Omega: array of 5000 values"
    run = difrak("info", path)
    assert run.returncode == 0, run.stderr
    assert all(line.startswith("  ") for line in run.stdout.splitlines()[1:])


@pytest.mark.parametrize("to, suffix, reads_as", [
    ("fxye", ".fxye", "gsas"), ("gsa", ".gsa", "gsas"), ("pdcif", ".cif", None), ("topas", ".xye", "xye"), ("xys", ".xys", "xye")])
def test_convert_to_the_refinement_formats(tmp_path: Path, to: str, suffix: str, reads_as: str | None) -> None:
    # No column names: positions without an axis are taken as 2theta in degrees.
    path = tmp_path / "scan.xy"
    path.write_bytes(b"10 100\n10.5 110\n11 120\n")
    out = tmp_path / "out"
    refused = difrak("convert", path, "--to", to, "-o", out)
    if to in ("fxye", "gsa"):
        # Uncertainties are asked for, not made up.
        assert refused.returncode == 1 and "esd='sqrt'" in refused.stderr
    run = difrak("convert", path, "--to", to, "--esd", "sqrt", "-o", out, "--force")
    assert run.returncode == 0, run.stderr
    written = out / f"scan.xy{suffix}"
    if reads_as is not None:
        again = difrak_scans.read(written, format=reads_as)
        np.testing.assert_array_equal(again[0].y, [100, 110, 120])
    else:
        gemmi = pytest.importorskip("gemmi")
        block = gemmi.cif.read(str(written)).sole_block()
        assert list(block.find_values("_pd_meas_counts_total")) == ["100", "110", "120"]


def real_data_or_skip() -> Path:
    from conftest import real_data_dir

    folder, named = real_data_dir()
    if not folder.is_dir():
        if named:
            pytest.fail(f"real instrument files not found at {folder} (DIFRAK_REAL_DATA)")
        pytest.skip(f"real instrument files not found at {folder}")
    return folder


def test_converted_real_data_reads_with_numpy_file_by_file(tmp_path: Path) -> None:
    folder = real_data_or_skip()
    out = tmp_path / "out"
    run = difrak("convert", folder, "--to", "xye", "-o", out, "--jobs", "2")
    written = sorted(out.rglob("*.xye"))
    assert written, run.stderr
    for path in written:
        rows = np.loadtxt(path, ndmin=2)
        header = [line for line in path.read_text().splitlines() if not line[:1].isdigit() and line[:1] not in "-n"]
        assert all(line.startswith("#") for line in header), path
        assert max(len(line) for line in header) < 4096, path
        assert rows.shape[1] in (2, 3), path
    # Only files difrak_scans does not read are listed as failures.
    failed = [line for line in run.stderr.splitlines() if line.startswith("  ")]
    assert all("FormatError" in line for line in failed), failed


def test_converted_real_data_reads_with_pandas(tmp_path: Path) -> None:
    pd = pytest.importorskip("pandas")
    folder = real_data_or_skip()
    out = tmp_path / "out"
    difrak("convert", folder / "xrdml", folder / "gsas_raw", folder / "csv", "--to", "csv", "-o", out, "--jobs", "2")
    written = sorted(out.rglob("*.csv"))
    assert written
    for path in written:
        frame = pd.read_csv(path)
        assert list(frame.columns)[1:] in (["y"], ["y", "e"]), path
        assert frame.dtypes.map(lambda d: d.kind == "f" or d.kind == "i").all(), path
