"""Time of each hostile input at several sizes, each twice the one before, read by difrak and by
difrak_scans: the time per megabyte should stay flat.

    .venv/bin/python bench/hostile_bench.py [--runs 3] [--case NAME ...]
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "python"))

import difrak  # noqa: E402
import difrak_scans  # noqa: E402
from hostile_inputs import CASES, MB, NamedBytes  # noqa: E402

SCALES = (0.25, 0.5, 1.0)


def read_difrak(data: bytes, name: str) -> str:
    return f"{len(difrak.read_bytes(data, name).x)} points"


def read_difrak_scans(data: bytes, name: str) -> str:
    measurement = difrak_scans.read(NamedBytes(data, name))
    return f"{sum(len(scan.x) for scan in measurement.scans)} points"


READERS = {"difrak": read_difrak, "difrak_scans": read_difrak_scans}


def time_read(read, data: bytes, name: str, runs: int) -> tuple[float, str]:
    times, outcome = [], ""
    for _ in range(runs):
        t0 = time.perf_counter()
        try:
            outcome = read(data, name)
        except (OSError, ValueError) as error:
            outcome = f"{type(error).__name__}: {error}"
        times.append(time.perf_counter() - t0)
    return statistics.median(times), outcome


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--case", action="append", choices=sorted(CASES),
                        help="time only this case (repeatable); all by default")
    args = parser.parse_args()
    print(f"{'case':28} {'reader':12} {'scale':>5} {'MB':>8} {'ms':>9} {'ms/MB':>8}  outcome")
    for case in args.case or CASES:
        build, name = CASES[case]
        for scale in SCALES:
            data = build(scale)
            size = len(data) / MB
            for reader, read in READERS.items():
                seconds, outcome = time_read(read, data, name, args.runs)
                per_mb = seconds * 1e3 / size if size >= 0.01 else float("nan")
                print(f"{case:28} {reader:12} {scale:5.2f} {size:8.2f} {seconds * 1e3:9.2f}"
                      f" {per_mb:8.2f}  {outcome[:60]}")


if __name__ == "__main__":
    main()
