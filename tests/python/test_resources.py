"""Nothing is kept after a call: no references to the arguments, no open files, no memory."""

import gc
import os
import sys
import tracemalloc

import pytest

import difrak

ROWS = b"".join(b"%d.5 %d 0.%d\n" % (i, i * 7, i % 10 + 1) for i in range(2000))


def open_descriptors() -> int:
    return len(os.listdir("/proc/self/fd"))


def resident_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_arguments_keep_their_reference_counts():
    data = b"1 2\n" * 100 + b"\n"
    bad = b"1 2\n\xff\n"
    name = "".join(["refcount", ".xy"])  # a fresh str object, not an interned constant
    before = (sys.getrefcount(data), sys.getrefcount(bad), sys.getrefcount(name))
    for _ in range(1000):
        difrak.read_bytes(data, name)
        with pytest.raises(OSError):
            difrak.read_bytes(bad, name)
        with pytest.raises(ValueError):
            difrak.read_bytes(data, "refcount.txt")
    assert (sys.getrefcount(data), sys.getrefcount(bad), sys.getrefcount(name)) == before


def test_instances_release_their_class_reference():
    cls = difrak.Pattern
    gc.collect()
    before = sys.getrefcount(cls)
    patterns = [difrak.read_bytes(b"1 2 3\n", "p.xye") for _ in range(1000)]
    during = sys.getrefcount(cls)
    del patterns
    after = sys.getrefcount(cls)
    assert (during - before, after - before) == (1000, 0)


def test_failing_reads_close_their_files(write_file, tmp_path):
    unknown = str(write_file("notes.txt", b"1 2\n"))
    invalid = str(write_file("bad.xy", b"1 2\n" * 5000 + b"\xff\n"))
    bad_gsas = str(write_file("bad.raw", b"no bank line\n"))
    directory = tmp_path / "dir.csv"
    directory.mkdir()
    missing = str(tmp_path / "missing.xy")
    good = str(write_file("good.xy", b"1 2\n"))
    difrak.read(good)
    before = open_descriptors()
    for _ in range(1000):
        for path, error in ((unknown, ValueError), (invalid, OSError), (bad_gsas, ValueError),
                            (str(directory), OSError), (missing, OSError)):
            with pytest.raises(error):
                difrak.read(path)
    assert open_descriptors() == before
    difrak.read(good)
    assert open_descriptors() == before


def test_python_memory_does_not_grow():
    def work():
        for _ in range(200):
            pattern = difrak.read_bytes(ROWS, "rows.xye")
            pattern.x, pattern.y, pattern.e
            with pytest.raises(ValueError):
                difrak.read_bytes(ROWS, "rows.unknown")

    work()  # warm up free lists and caches
    gc.collect()
    tracemalloc.start()
    try:
        work()
        gc.collect()
        first, _ = tracemalloc.get_traced_memory()
        work()
        gc.collect()
        second, _ = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    # 200 leaked patterns of 2000 points would be megabytes.
    assert second - first < 64 * 1024


def test_native_memory_does_not_grow(write_file):
    path = str(write_file("rows.xye", ROWS * 10))  # 20,000 rows, 480 kB of doubles per read
    failing = ROWS * 10 + b"\xff\n"  # fails at the last line, after everything was collected

    def work():
        for _ in range(100):
            difrak.read(path)
            with pytest.raises(OSError):
                difrak.read_bytes(failing, "rows.xye")

    work()
    gc.collect()
    before = resident_bytes()
    for _ in range(3):
        work()
    gc.collect()
    # A leak of the records alone would be over 140 MB here.
    assert resident_bytes() - before < 16 * 1024 * 1024
