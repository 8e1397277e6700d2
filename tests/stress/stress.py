"""Threads calling read and read_bytes on valid and invalid inputs for a while, watching for leaks.

Eight threads call difrak.read and difrak.read_bytes in a loop over a mix of valid and invalid
inputs of every format, first for a warm-up quarter of the time, then for the rest. Resident
memory is compared between the two phases while no call runs; open file descriptors are sampled
throughout. It fails when memory grew, the descriptors changed, the reference counts of the
inputs changed or, on a debug build of CPython, the total reference count drifted. Run it with
PYTHONMALLOC=debug (./run stress does).

    python tests/stress/stress.py [SECONDS] [THREADS]
"""

import io
import os
import struct
import sys
import tempfile
import threading
import time
import zipfile
from pathlib import Path

import difrak

# Real instrument files, where the tests find them; without them only the inputs above are read.
REAL = Path(os.environ.get("DIFRAK_REAL_DATA")
            or Path(__file__).resolve().parents[2].parent / "shared" / "data" / "real")


def rasx(profile: bytes) -> bytes:
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("Data0/Profile0.txt", profile)
    return buffer.getvalue()


def bruker(n: int) -> bytes:
    header = b"RAW4.00\0" + bytes(92) + struct.pack("<ddI", 10.0, 0.02, n)
    return header + struct.pack(f"<{n}f", *(float(i % 97) for i in range(n)))


def inputs() -> list[tuple[bytes, str]]:
    """(data, file name) pairs: valid ones of every format, and ones that fail in each way."""
    cases = [
        (b"# t\n1 2 3\n4 5 6\n" * 200, "a.xye"),
        (b"1,2\n3,4\n" * 200, "a.csv"),
        (b"BANK 1 2 3 CONST 1000 2 0 0\n" + b"1 2 3 4 5\n" * 200, "a.raw"),
        (bruker(2000), "b.raw"),
        (b"<a><positions axis='2Theta'><startPosition>1</startPosition><endPosition>2"
         b"</endPosition></positions><intensities>" + b"7 " * 500 + b"</intensities></a>", "a.xrdml"),
        (rasx(b"\xef\xbb\xbf" + b"1\t2\t1\r\n" * 500), "a.rasx"),
        # failures
        (b"1 2\n\xff\n", "bad.xy"),
        (b"no bank\n", "bad.raw"),
        (b"RAW\0" + bytes(40), "bad2.raw"),
        (b"<a></b>", "bad.xrdml"),
        (b"not a zip", "bad.rasx"),
        (rasx(b"1 2\n")[:-30], "cut.rasx"),
        (b"1 2\n", "a.unknown"),
    ]
    for folder in ("xy", "csv", "xrdml", "rasx", "bruker_raw", "gsas_raw"):
        for path in sorted((REAL / folder).glob("*"))[:2]:
            name = path.name if folder not in ("gsas_raw",) else path.stem + ".raw"
            cases.append((path.read_bytes(), name))
    return cases


def resident_kib() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def open_descriptors() -> int:
    return len(os.listdir("/proc/self/fd"))


def main() -> int:
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    threads = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    cases = inputs()
    directory = tempfile.TemporaryDirectory()
    paths = []
    for i, (data, name) in enumerate(cases):
        path = Path(directory.name) / f"{i}-{name}"
        path.write_bytes(data)
        paths.append(str(path))
    paths.append(str(Path(directory.name) / "missing.xy"))

    refcounts_before = [sys.getrefcount(data) for data, _ in cases]
    stop = threading.Event()
    calls = [0] * threads
    failures: list[BaseException] = []

    def work(index: int) -> None:
        k = index
        try:
            while not stop.is_set():
                data, name = cases[k % len(cases)]
                for call in (lambda: difrak.read_bytes(data, name), lambda: difrak.read(paths[k % len(paths)])):
                    try:
                        p = call()
                        x, y, e = p.x, p.y, p.e
                        assert len(x) == len(y) and (e is None or len(e) == len(x))
                    except (OSError, ValueError):
                        pass
                    calls[index] += 1
                k += 1
        except BaseException as error:  # anything else is a finding
            failures.append(error)

    def run_phase(duration: float) -> list[tuple[int, int]]:
        """Runs the threads for `duration` seconds; returns (resident KiB, descriptors) samples."""
        stop.clear()
        workers = [threading.Thread(target=work, args=(i,)) for i in range(threads)]
        for worker in workers:
            worker.start()
        samples = []
        end = time.monotonic() + duration
        while time.monotonic() < end:
            time.sleep(min(1.0, duration / 10))
            samples.append((resident_kib(), open_descriptors()))
        stop.set()
        for worker in workers:
            worker.join()
        return samples

    # A warm-up quarter, then the rest. Memory is compared while no call is running, so that
    # what the threads happen to hold at a sampling moment does not count.
    warm_samples = run_phase(seconds / 4)
    total_before = getattr(sys, "gettotalrefcount", lambda: None)()
    resident_before = resident_kib()
    samples = run_phase(seconds * 3 / 4)
    total_after = getattr(sys, "gettotalrefcount", lambda: None)()
    resident_after = resident_kib()

    fds = {fd for _, fd in warm_samples + samples} | {open_descriptors()}
    refcounts_after = [sys.getrefcount(data) for data, _ in cases]
    print(f"{sum(calls):,} calls in {seconds:.0f} s on {threads} threads")
    print(f"resident memory between calls: {resident_before:,} KiB after the warm-up, "
          f"{resident_after:,} KiB at the end (highest while running: {max(r for r, _ in samples):,} KiB)")
    print(f"open descriptors seen: {sorted(fds)}")
    if total_before is not None:
        print(f"total reference count: {total_before:,} before, {total_after:,} after")

    problems = []
    if failures:
        problems.append(f"unexpected exceptions: {failures[:3]}")
    if resident_after - resident_before > 8 * 1024:
        problems.append(f"resident memory grew by {resident_after - resident_before} KiB")
    if len(fds) != 1:
        problems.append("the number of open descriptors changed")
    if refcounts_after != refcounts_before:
        problems.append("reference counts of the inputs changed")
    if total_before is not None and abs(total_after - total_before) > 1000:
        problems.append("the total reference count drifted")
    for problem in problems:
        print("PROBLEM:", problem)
    print("no growth" if not problems else "growth or faults found")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
