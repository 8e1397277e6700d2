"""examples/dask_to_parquet.py on a local cluster of two worker processes, checked point for point
against direct reads, and read back as Dask reads a dataset."""

from __future__ import annotations

import runpy
import sys
from pathlib import Path

import numpy as np
import pytest

import difrak_scans
from generated_files import write_tree

pytest.importorskip("dask.distributed")
pq = pytest.importorskip("pyarrow.parquet")

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "dask_to_parquet.py"


def test_the_dataset_holds_every_point_of_every_file(tmp_path: Path, capsys: pytest.CaptureFixture[str]) -> None:
    data = tmp_path / "data"
    paths = write_tree(data, 203)
    broken = data / "batch1" / "broken.xy"
    broken.write_bytes(b"1 2\n\xff\n")
    out = tmp_path / "dataset"
    main = runpy.run_path(str(EXAMPLE))["main"]
    status = main([str(data), str(out), "--workers", "2", "--files-per-part", "40"])
    printed = capsys.readouterr().out

    table = pq.read_table(out)
    assert table.column_names == ["file", "scan", "axis", "unit", "x", "y", "e", "wavelength"]
    files = np.asarray(table.column("file").to_pylist())
    e_null = np.asarray(table.column("e").is_null().to_pylist())
    expected_failures = 0
    points = 0
    for path in sorted([*paths, broken]):
        rows = files == str(path)
        try:
            m = difrak_scans.read(path)
        except ValueError:
            expected_failures += 1
            assert not rows.any()
            continue
        scans = table.column("scan").to_numpy()[rows]
        np.testing.assert_array_equal(scans, np.concatenate([np.full(len(s), i) for i, s in enumerate(m)]))
        for column in ("x", "y"):
            np.testing.assert_array_equal(
                table.column(column).to_numpy()[rows], np.concatenate([getattr(s, column) for s in m])
            )
        e = table.column("e").to_numpy(zero_copy_only=False)[rows]
        np.testing.assert_array_equal(e, np.concatenate([s.e if s.e is not None else np.full(len(s), np.nan) for s in m]))
        # Null where a scan has none, not NaN.
        assert e_null[rows].tolist() == [s.e is None for s in m for _ in range(len(s))]
        points += int(rows.sum())
    assert expected_failures >= 1
    assert status == 1
    assert f"files read: {len(paths) + 1 - expected_failures} of {len(paths) + 1}" in printed
    assert f"points:     {points}" in printed
    assert f"failures:   {expected_failures}" in printed
    assert str(broken) in printed
    assert len(list(out.glob("part-*.parquet"))) == 6
    assert len(list((tmp_path / "dataset_meta").glob("part-*.parquet"))) == 6

    # Dask reads both datasets back: the points with their columns, the metadata as rows.
    import dask.dataframe as dd

    points = dd.read_parquet(out).compute()
    assert list(points.columns) == table.column_names and len(points) == table.num_rows == points_total(printed)
    meta = dd.read_parquet(tmp_path / "dataset_meta").compute()
    assert list(meta.columns) == ["file", "scan", "key", "value", "number"]
    formats = meta[(meta["key"] == "format") & meta["scan"].isna()]
    assert sorted(formats["file"]) == sorted(set(files))
    for path in paths[:5]:
        m = difrak_scans.read(path)
        assert formats[formats["file"] == str(path)]["value"].tolist() == [m.format]


def points_total(printed: str) -> int:
    return int(next(line for line in printed.splitlines() if line.startswith("points:")).split()[1])
