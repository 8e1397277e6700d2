"""examples/dask_to_parquet.py on a local cluster of two worker processes, checked point for point
against direct reads."""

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
    files = np.asarray(table.column("file").to_pylist())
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
        e = table.column("e").to_numpy()[rows]
        np.testing.assert_array_equal(e, np.concatenate([s.e if s.e is not None else np.full(len(s), np.nan) for s in m]))
        points += int(rows.sum())
    assert expected_failures >= 1
    assert status == 1
    assert f"files read: {len(paths) + 1 - expected_failures} of {len(paths) + 1}" in printed
    assert f"points:     {points}" in printed
    assert f"failures:   {expected_failures}" in printed
    assert str(broken) in printed
    assert len(list(out.glob("part-*.parquet"))) == 6
