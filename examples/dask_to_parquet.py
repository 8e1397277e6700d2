"""Read a directory tree of diffraction files on a Dask cluster into a partitioned Parquet dataset.

    python examples/dask_to_parquet.py DATA_DIR OUT_DIR [--scheduler tcp://host:8786]
                                       [--workers 2] [--files-per-part 50]

Without --scheduler a LocalCluster of --workers processes is started on this machine. The files
below DATA_DIR that some reader claims are cut into parts; each part is one task that reads its
files with difrak_scans on a worker and writes OUT_DIR/part-NNNNN.parquet (columns file, scan,
axis, unit, x, y, e, wavelength; e and wavelength are null where a scan has none) and its
metadata to OUT_DIR_meta/part-NNNNN.parquet (file, scan, key, value, number: one row per value,
scan null for the file's own), the same tables as `difrak convert --to parquet`. Read them back
with dask.dataframe.read_parquet(OUT_DIR) and (OUT_DIR_meta). Only paths travel to the workers
and only a small summary travels back; the workers must see DATA_DIR and OUT_DIR at the same
paths (a shared file system). A file that fails is counted and listed, and does not stop the
others. Prints a summary and exits with 1 when any file failed.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path
from typing import Any


def read_part(paths: list[str], target: str, meta_target: str) -> dict[str, Any]:
    """Runs on a worker: reads the files of one part and writes them as one Parquet file of
    points and one of metadata."""
    import pyarrow.parquet as pq

    import difrak_scans

    failures: list[tuple[str, str]] = []
    read: list[difrak_scans.Measurement] = []
    for path, result in zip(paths, difrak_scans.read_many(paths, threads=1, return_exceptions=True)):
        if isinstance(result, Exception):
            failures.append((path, f"{type(result).__name__}: {result}"))
        else:
            read.append(result)
    points, meta = difrak_scans.to_arrow(read)
    pq.write_table(points, target)
    pq.write_table(meta, meta_target)
    return {
        "files": len(read),
        "scans": sum(len(m) for m in read),
        "points": points.num_rows,
        "failures": failures,
    }


def diffraction_files(root: Path) -> list[str]:
    """The files below root that some reader claims (by contents or name), in sorted order."""
    from difrak_scans import find_files

    return [str(path) for path in find_files(root)]


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("data", type=Path)
    parser.add_argument("out", type=Path)
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=2, help="local worker processes")
    parser.add_argument("--files-per-part", type=int, default=50)
    args = parser.parse_args(argv)

    import dask
    from dask.distributed import Client, LocalCluster


    paths = diffraction_files(args.data)
    meta_out = Path(f"{args.out}_meta")
    args.out.mkdir(parents=True, exist_ok=True)
    meta_out.mkdir(parents=True, exist_ok=True)
    parts = [paths[i : i + args.files_per_part] for i in range(0, len(paths), args.files_per_part)]
    tasks = [
        dask.delayed(read_part)(
            part, str(args.out / f"part-{number:05d}.parquet"), str(meta_out / f"part-{number:05d}.parquet"))
        for number, part in enumerate(parts)
    ]
    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        summaries = dask.compute(*tasks)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    failures = [failure for summary in summaries for failure in summary["failures"]]
    print(f"files read: {sum(s['files'] for s in summaries)} of {len(paths)}")
    print(f"scans:      {sum(s['scans'] for s in summaries)}")
    print(f"points:     {sum(s['points'] for s in summaries)}")
    print(f"parts:      {len(parts)} in {args.out} (metadata: {meta_out})")
    print(f"failures:   {len(failures)}")
    for path, error in failures:
        print(f"  {path}: {error}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
