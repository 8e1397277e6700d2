"""Time of each hostile input at several sizes: the time per megabyte should stay flat.

    .venv/bin/python bench/hostile_bench.py [--runs 3]
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "python"))

import difrak  # noqa: E402
from hostile_inputs import CASES, MB  # noqa: E402

SCALES = (0.25, 0.5, 1.0)


def time_read(data: bytes, name: str, runs: int) -> tuple[float, str]:
    times, outcome = [], ""
    for _ in range(runs):
        t0 = time.perf_counter()
        try:
            p = difrak.read_bytes(data, name)
            outcome = f"{len(p.x)} points"
        except (OSError, ValueError) as error:
            outcome = f"{type(error).__name__}: {error}"
        times.append(time.perf_counter() - t0)
    return statistics.median(times), outcome


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    print(f"{'case':28} {'scale':>5} {'MB':>8} {'ms':>9} {'ms/MB':>8}  outcome")
    for case, (build, name) in CASES.items():
        for scale in SCALES:
            data = build(scale)
            seconds, outcome = time_read(data, name, args.runs)
            size = len(data) / MB
            per_mb = seconds * 1e3 / size if size >= 0.01 else float("nan")
            print(f"{case:28} {scale:5.2f} {size:8.2f} {seconds * 1e3:9.2f} {per_mb:8.2f}  {outcome[:60]}")


if __name__ == "__main__":
    main()
