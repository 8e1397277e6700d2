"""Times difrak against Python's zipfile plus numpy.loadtxt on a rasx file with a large profile.

    python bench/rasx_vs_zipfile.py [--rows N] [--runs N]

Writes, under the temporary directory, a rasx archive whose Data0/Profile0.txt holds N rows
(default 1,000,000) as the instruments write them ("10.0000<TAB>1234.567<TAB>1" with CR LF and a
byte-order mark, DEFLATE), beside a conditions file and root.xml. Then times, after one warm-up
run each, the median of --runs runs (default 7) of:

    difrak                   p = difrak.read(path); x = p.x; y = p.y   (the lists a caller gets)
    zipfile + loadtxt        the entry read and decoded whole, then numpy.loadtxt on it
    zipfile + loadtxt (stream)  numpy.loadtxt straight on the opened entry

and difrak.read alone for context. The archive is removed afterwards. numpy is needed only here;
it is installed into the running environment with pip when it is missing.
"""

from __future__ import annotations

import argparse
import io
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
from collections.abc import Callable
from pathlib import Path

import difrak

try:
    import numpy
except ImportError:
    print("numpy is missing; installing it for this benchmark", file=sys.stderr)
    subprocess.run([sys.executable, "-m", "pip", "install", "-q", "numpy"], check=True)
    import numpy

PROFILE = "Data0/Profile0.txt"


def write_archive(path: Path, rows: int) -> None:
    """2-theta from 10 degrees in steps of 1e-4, intensities with three decimals."""
    chunks = ["\ufeff"]
    for start in range(0, rows, 100_000):
        chunks.append("".join(
            f"{10.0 + 1e-4 * i:.4f}\t{(i * 7919 % 100_000) / 8.0:.3f}\t1\r\n"
            for i in range(start, min(rows, start + 100_000))))
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("Data0/MesurementConditions0.xml", "<Conditions/>\r\n")
        archive.writestr(PROFILE, "".join(chunks).encode("utf-8"))
        archive.writestr("root.xml", "<Root/>\r\n")


def zipfile_loadtxt(path: Path):
    with zipfile.ZipFile(path) as archive:
        text = archive.read(PROFILE).decode("utf-8-sig")
    return numpy.loadtxt(io.StringIO(text), usecols=(0, 1))


def zipfile_loadtxt_stream(path: Path):
    with zipfile.ZipFile(path) as archive, archive.open(PROFILE) as entry:
        return numpy.loadtxt(io.TextIOWrapper(entry, encoding="utf-8-sig"), usecols=(0, 1))


def median_seconds(action: Callable[[], object], runs: int) -> tuple[float, float, float]:
    action()  # warm-up: page cache, allocator, imports
    times = []
    for _ in range(runs):
        begin = time.perf_counter()
        action()
        times.append(time.perf_counter() - begin)
    return statistics.median(times), min(times), max(times)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=7)
    options = parser.parse_args()
    if options.runs < 5:
        parser.error("--runs must be at least 5")

    handle, name = tempfile.mkstemp(prefix="difrak-bench-", suffix=".rasx")
    os.close(handle)
    path = Path(name)
    try:
        write_archive(path, options.rows)

        # The results must agree before their times mean anything.
        pattern = difrak.read(str(path))
        for table in (zipfile_loadtxt(path), zipfile_loadtxt_stream(path)):
            assert table.shape == (options.rows, 2)
            assert numpy.array_equal(numpy.asarray(pattern.x), table[:, 0])
            assert numpy.array_equal(numpy.asarray(pattern.y), table[:, 1])
        del pattern, table

        def difrak_lists() -> object:
            p = difrak.read(str(path))
            return p, p.x, p.y

        cases: list[tuple[str, Callable[[], object]]] = [
            ("difrak: read + x + y", difrak_lists),
            ("zipfile + loadtxt", lambda: zipfile_loadtxt(path)),
            ("zipfile + loadtxt (stream)", lambda: zipfile_loadtxt_stream(path)),
            ("difrak: read only", lambda: difrak.read(str(path))),
        ]
        print(f"{options.rows:,} rows, archive {path.stat().st_size / 1e6:.1f} MB, median of "
              f"{options.runs} runs after one warm-up; Python {sys.version.split()[0]}, "
              f"numpy {numpy.__version__}")
        results = {}
        for label, action in cases:
            median, low, high = median_seconds(action, options.runs)
            results[label] = median
            print(f"  {label:<28} {median * 1e3:8.1f} ms   (min {low * 1e3:.1f}, max {high * 1e3:.1f})")
        fastest_other = min(results["zipfile + loadtxt"], results["zipfile + loadtxt (stream)"])
        speedup = fastest_other / results["difrak: read + x + y"]
        print(f"faster zipfile + loadtxt / difrak = {speedup:.2f}x  (target: at least 3x)")
    finally:
        path.unlink(missing_ok=True)


if __name__ == "__main__":
    main()
