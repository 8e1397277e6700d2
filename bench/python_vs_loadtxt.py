"""Times difrak against numpy.loadtxt on a large two-column xy file.

    python bench/python_vs_loadtxt.py [--rows N] [--runs N]

Writes a file of N rows (default 1,000,000) under the temporary directory, then times, after one
warm-up run each, the median of --runs runs (default 7) of:

    difrak      p = difrak.read(path); x = p.x; y = p.y   (the lists a caller gets)
    loadtxt     numpy.loadtxt(path)                       (a (N, 2) float array)

and a few variants for context. Each timing covers the statement alone: its results are dropped
after the clock stops, so freeing two million float objects (about 30 ms here) is not counted;
the "incl. freeing" row shows difrak with it. The file is removed afterwards. numpy is needed only
here; it is installed into the running environment with pip when it is missing.
"""

from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable
from pathlib import Path

import difrak

try:
    import numpy
except ImportError:
    print("numpy is missing; installing it for this benchmark", file=sys.stderr)
    subprocess.run([sys.executable, "-m", "pip", "install", "-q", "numpy"], check=True)
    import numpy


def write_rows(path: Path, rows: int) -> None:
    """2-theta from 5 degrees in steps of 1e-4, intensities with four decimals, like a detector
    export: '5.00000 1234.5678'."""
    with path.open("w") as out:
        chunk = 100_000
        for start in range(0, rows, chunk):
            out.write("".join(
                f"{5.0 + 1e-4 * i:.5f} {1000.0 + (i * 7919 % 100_000) / 10.0:.4f}\n"
                for i in range(start, min(rows, start + chunk))))


def median_seconds(action: Callable[[], object], runs: int) -> tuple[float, float, float]:
    action()  # warm-up: page cache, allocator, imports
    times = []
    for _ in range(runs):
        begin = time.perf_counter()
        result = action()
        times.append(time.perf_counter() - begin)
        del result  # freed outside the timed region
    return statistics.median(times), min(times), max(times)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=7)
    options = parser.parse_args()
    if options.runs < 5:
        parser.error("--runs must be at least 5")

    handle, name = tempfile.mkstemp(prefix="difrak-bench-", suffix=".xy")
    os.close(handle)
    path = Path(name)
    try:
        write_rows(path, options.rows)
        data = path.read_bytes()

        # The results must agree before their times mean anything.
        pattern = difrak.read(str(path))
        table = numpy.loadtxt(path)
        assert numpy.array_equal(numpy.asarray(pattern.x), table[:, 0])
        assert numpy.array_equal(numpy.asarray(pattern.y), table[:, 1])
        del table

        def difrak_lists() -> object:
            p = difrak.read(str(path))
            x = p.x
            y = p.y
            return p, x, y

        def difrak_lists_freed() -> None:
            difrak_lists()

        def difrak_bytes_lists() -> object:
            p = difrak.read_bytes(data, "bench.xy")
            return p, p.x, p.y

        def difrak_arrays() -> object:
            p = difrak.read(str(path))
            return numpy.asarray(p.x), numpy.asarray(p.y)

        cases: list[tuple[str, Callable[[], object]]] = [
            ("difrak: read + x + y", difrak_lists),
            ("numpy.loadtxt", lambda: numpy.loadtxt(path)),
            ("difrak: read only", lambda: difrak.read(str(path))),
            ("difrak: x + y lists only", lambda: (pattern.x, pattern.y)),
            ("difrak: read_bytes + x + y", difrak_bytes_lists),
            ("difrak: incl. freeing lists", difrak_lists_freed),
            ("difrak: read + asarray(x, y)", difrak_arrays),
        ]
        print(f"{options.rows:,} rows, {len(data) / 1e6:.1f} MB, median of {options.runs} runs "
              f"after one warm-up; Python {sys.version.split()[0]}, numpy {numpy.__version__}")
        results = {}
        for label, action in cases:
            median, low, high = median_seconds(action, options.runs)
            results[label] = median
            print(f"  {label:<30} {median * 1e3:8.1f} ms   (min {low * 1e3:.1f}, max {high * 1e3:.1f})")
        ratio = results["difrak: read + x + y"] / results["numpy.loadtxt"]
        print(f"difrak / loadtxt = {ratio:.3f}  (target: at most 0.333)")
    finally:
        path.unlink(missing_ok=True)


if __name__ == "__main__":
    main()
