"""difrak_scans as users call it: sources, formats, the returned model, errors, threads."""

from __future__ import annotations

import errno
import io
import os
import pickle
import subprocess
import sys
import textwrap
import threading
import time
from collections.abc import Callable
from pathlib import Path

import numpy as np
import pytest

import difrak
import difrak_scans
from difrak_scans import FormatError, Measurement, Scan

XYE = b"# Wavelength: 1.5406\n#  2theta intensity su\n10 100 5\n10.5 110 6\n11 120 7\n"


def test_every_kind_of_source_reads_the_same(tmp_path: Path) -> None:
    path = tmp_path / "scan.xye"
    path.write_bytes(XYE)
    sources = [
        str(path),
        path,
        XYE,
        bytearray(XYE),
        memoryview(XYE),
        io.BytesIO(XYE),
        path.open("rb"),
    ]
    for source in sources:
        m = difrak_scans.read(source)
        assert m.format in ("xye", "xy")
        assert m.meta["wavelength"] == 1.5406
        (scan,) = m.scans
        assert scan.x.tolist() == [10, 10.5, 11]
        assert scan.y.tolist() == [100, 110, 120]
        assert scan.e is not None and scan.e.tolist() == [5, 6, 7]
        assert scan.axis == "2theta"
        if hasattr(source, "close"):
            source.close()


def test_arrays_are_read_only_float64_over_the_readers_memory() -> None:
    scan = difrak_scans.read(XYE)[0]
    for array in (scan.x, scan.y, scan.e):
        assert isinstance(array, np.ndarray)
        assert array.dtype == np.float64 and array.ndim == 1
        assert not array.flags.writeable
        # No copy: the array views the buffer the reader filled.
        assert type(array.base).__name__ == "FloatBuffer"
        with pytest.raises(ValueError):
            array[0] = 1.0


def test_measurement_is_a_sequence_of_scans_with_reprs() -> None:
    m = difrak_scans.read(XYE, format="xye")
    assert len(m) == 1 and m[0] is m.scans[0] and list(m) == m.scans
    assert len(m[0]) == 3
    assert repr(m[0]) == "<Scan 2theta 10.0..11.0, 3 points>"
    assert repr(m) == "<Measurement xye: 1 scan, 3 points, wavelength 1.5406 A>"


def test_measurements_pickle_and_stay_read_only() -> None:
    m = difrak_scans.read(XYE)
    again = pickle.loads(pickle.dumps(m))
    assert isinstance(again, Measurement) and isinstance(again[0], Scan)
    assert again.format == m.format and again.meta == m.meta
    np.testing.assert_array_equal(again[0].x, m[0].x)
    np.testing.assert_array_equal(again[0].e, m[0].e)
    assert not again[0].y.flags.writeable


def test_format_is_named_or_detected_with_the_name_breaking_ties(tmp_path: Path) -> None:
    three_columns = b"1 2 3\n4 5 6\n"
    assert difrak_scans.read(three_columns).format == "xye"
    path = tmp_path / "scan.xy"
    path.write_bytes(three_columns)
    assert difrak_scans.read(path).format == "xy"
    assert difrak_scans.read(three_columns, format="csv").format == "csv"
    with pytest.raises(ValueError, match="unknown format 'xyz'"):
        difrak_scans.read(three_columns, format="xyz")


@pytest.mark.parametrize(
    ("content", "message"),
    [
        (b"", "the input is empty"),
        (b"no numbers here\n", "the format is not recognised"),
        (b"# only comments\n", "the format is not recognised"),
    ],
)
def test_unreadable_contents_raise_format_error(content: bytes, message: str) -> None:
    with pytest.raises(FormatError, match=message) as caught:
        difrak_scans.read(content)
    assert isinstance(caught.value, ValueError)


def test_format_errors_name_the_format_and_where() -> None:
    with pytest.raises(FormatError, match=r"^xy: stream did not contain valid UTF-8 \(line 2\)$") as caught:
        difrak_scans.read(b"1 2\n\xff 3\n", format="xy")
    error = caught.value
    assert (error.format, error.entry, error.line, error.byte) == ("xy", None, 2, None)


def test_format_errors_without_a_place_read_none() -> None:
    with pytest.raises(FormatError) as caught:
        difrak_scans.read(b"")
    error = caught.value
    assert (error.format, error.entry, error.line, error.byte) == (None, None, None, None)


def test_missing_files_raise_the_os_error_with_its_name(tmp_path: Path) -> None:
    missing = tmp_path / "missing.xy"
    with pytest.raises(FileNotFoundError) as caught:
        difrak_scans.read(missing)
    assert caught.value.errno == errno.ENOENT
    assert caught.value.filename == str(missing)
    with pytest.raises(IsADirectoryError):
        difrak_scans.read(tmp_path, format="xy")


@pytest.mark.parametrize("source", [42, None, 1.5, ["a.xy"]])
def test_other_sources_are_type_errors(source: object) -> None:
    with pytest.raises(TypeError, match="source must be"):
        difrak_scans.read(source)  # type: ignore[arg-type]


def test_text_mode_files_are_refused_clearly(tmp_path: Path) -> None:
    path = tmp_path / "scan.xy"
    path.write_bytes(b"1 2\n")
    with path.open("r") as handle, pytest.raises(TypeError, match="binary mode"):
        difrak_scans.read(handle)  # type: ignore[arg-type]


def test_a_file_object_name_helps_detection(tmp_path: Path) -> None:
    path = tmp_path / "scan.csv"
    path.write_bytes(b"1 2\n3 4\n")
    with path.open("rb") as handle:
        assert difrak_scans.read(handle).format == "csv"


def test_read_many_keeps_the_order_and_raises_failures_in_turn(tmp_path: Path) -> None:
    paths = []
    for index in range(40):
        path = tmp_path / f"s{index}.xy"
        path.write_bytes(f"{index} 1\n{index + 1} 2\n".encode())
        paths.append(path)
    firsts = [m[0].x[0] for m in difrak_scans.read_many(paths, threads=2)]
    assert firsts == list(range(40))
    broken = [*paths[:5], tmp_path / "missing.xy", *paths[5:]]
    results = difrak_scans.read_many(broken, threads=3)
    assert [next(results)[0].x[0] for _ in range(5)] == [0, 1, 2, 3, 4]
    with pytest.raises(FileNotFoundError):
        next(results)
    with pytest.raises(ValueError):
        list(difrak_scans.read_many(paths, threads=0))


def test_read_many_gives_what_read_gives_for_every_kind_of_source(tmp_path: Path) -> None:
    # Paths and bytes-like sources of a batch are read in one native call, the others one by
    # one: each outcome, failures with their attributes, must be read()'s own.
    import gzip

    (tmp_path / "scan.xye").write_bytes(XYE)
    (tmp_path / "packed.xy.gz").write_bytes(gzip.compress(b"1 2\n3 4\n"))
    (tmp_path / "text.xy").write_bytes(b"no numbers\n")
    path = tmp_path / "scan.xye"
    sources: list[object] = [
        str(path),
        path,
        os.fsencode(path),  # bytes are contents, not a path: no format claims them
        XYE,
        bytearray(XYE),
        memoryview(XYE),
        io.BytesIO(XYE),
        type("Named", (), {"__fspath__": lambda self: os.fsencode(path)})(),
        tmp_path / "packed.xy.gz",
        (tmp_path / "packed.xy.gz").read_bytes(),
        tmp_path / "text.xy",
        tmp_path / "missing.xy",
        str(tmp_path / "nul\0.xy"),
        17,
    ]

    def outcome(source: object) -> object:
        try:
            return difrak_scans.read(source)  # type: ignore[arg-type]
        except Exception as error:
            return error

    def described(value: object) -> tuple:
        if isinstance(value, Measurement):
            return ("read", value.format, value.source, [(s.x.tolist(), s.y.tolist()) for s in value], value.meta)
        attributes = ("format", "entry", "line", "byte", "errno", "filename")
        return (type(value), str(value), *(getattr(value, a, None) for a in attributes))

    expected = [described(outcome(source)) for source in sources]
    sources[6] = io.BytesIO(XYE)  # read above
    got = [described(o) for o in difrak_scans.read_many(sources, threads=2, return_exceptions=True)]  # type: ignore[arg-type]
    assert got == expected
    kinds = [row[0] for row in got]
    assert kinds[:8] == ["read", "read", FormatError, "read", "read", "read", "read", "read"]
    assert kinds[8:] == ["read", "read", FormatError, FileNotFoundError, ValueError, TypeError]


def test_a_batch_stops_once_its_arrays_are_large_and_goes_on_in_order() -> None:
    # A task of many large sources would hold all their arrays at once: the native reading
    # stops after the source that brings its arrays to 8 MiB, and the rest is read next.
    from difrak_scans import _native

    big = b"".join(b"%d 1\n" % i for i in range(600_000))  # 9.6 MB of arrays
    small = b"1 2\n3 4\n"
    assert len(_native.read_all([small, big, small, small], None)) == 2
    assert len(_native.read_all([small, small, b"no numbers\n"], None)) == 3
    sources = [small, big, small, big, b"no numbers\n", *[small] * 20, big]
    outcomes = list(difrak_scans.read_many(sources, threads=2, return_exceptions=True))
    sizes = [len(o[0]) if isinstance(o, Measurement) else type(o) for o in outcomes]
    assert sizes == [2, 600_000, 2, 600_000, FormatError, *[2] * 20, 600_000]


def test_read_many_reports_a_failure_in_its_turn_among_small_sources() -> None:
    # Small sources are read several to a task; a failure among them still takes its own place.
    sources: list[bytes] = [f"{index} 1\n{index + 1} 2\n".encode() for index in range(40)]
    sources[21] = b"no numbers here\n"
    outcomes = list(difrak_scans.read_many(sources, threads=2, return_exceptions=True))
    assert isinstance(outcomes[21], difrak_scans.FormatError)
    assert [o[0].x[0] for i, o in enumerate(outcomes) if i != 21] == [i for i in range(40) if i != 21]
    results = difrak_scans.read_many(sources, threads=2)
    assert [next(results)[0].x[0] for _ in range(21)] == list(range(21))
    with pytest.raises(difrak_scans.FormatError):
        next(results)


# Large enough that a read lasts a while: other threads run meanwhile, the lock being released.
ROWS = b"".join(b"%d %d\n" % (i, i % 89) for i in range(300_000))


def _grow_and_shrink(holder: list[bytearray]) -> None:
    # A trailing newline leaves the rows as they were, so every read that succeeds reads them.
    data = holder[0]
    if len(data) > len(ROWS):
        del data[len(ROWS):]
    else:
        data += b"\n"


def _release(holder: list[memoryview]) -> None:
    holder[0].release()


@pytest.mark.parametrize(
    ("make", "disturb"),
    [(lambda: bytearray(ROWS), _grow_and_shrink), (lambda: memoryview(bytearray(ROWS)), _release)],
    ids=["bytearray resized", "memoryview released"],
)
def test_a_buffer_being_read_is_held_against_other_threads(
    make: Callable[[], bytearray | memoryview], disturb: Callable[[list], None]
) -> None:
    # The read holds the source's buffer from its first byte to its last: another thread's resize
    # or release meanwhile raises BufferError, as with any export, and the read sees the bytes it
    # began with. Between reads the change goes through: a released view is replaced.
    holder = [make()]
    stop = threading.Event()
    refused = 0

    def disturber() -> None:
        nonlocal refused
        while not stop.is_set():
            try:
                disturb(holder)
            except BufferError:
                refused += 1

    thread = threading.Thread(target=disturber)
    thread.start()
    reads = 0
    try:
        deadline = time.monotonic() + 60
        while (reads < 5 or refused < 5) and time.monotonic() < deadline:
            try:
                measurement = difrak_scans.read(holder[0], format="xy")
            except ValueError as error:
                assert "released" in str(error)
                holder[0] = make()
                continue
            scan = measurement[0]
            assert len(scan.x) == 300_000
            assert scan.x[-1] == 299_999 and float(scan.y.sum()) == sum(i % 89 for i in range(300_000))
            reads += 1
    finally:
        stop.set()
        thread.join()
    assert reads >= 5 and refused >= 5


def test_same_numbers_as_difrak_for_column_files(real_file: Callable[[str], Path]) -> None:
    for folder in ("xy", "xye", "csv"):
        for path in sorted(real_file(folder).iterdir()):
            # difrak reads the column formats by these names alone (an export may be named .xyd).
            pattern = difrak.read_bytes(path.read_bytes(), f"{path.stem}.{folder}")
            m = difrak_scans.read(path)
            assert m.format == folder, path.name
            (scan,) = m.scans
            assert scan.x.tolist() == pattern.x, path.name
            assert scan.y.tolist() == pattern.y, path.name
            assert (scan.e.tolist() if scan.e is not None else None) == pattern.e, path.name


def test_pyfai_headers_give_axis_unit_and_wavelength_in_angstrom(
        real_file: Callable[[str], Path]) -> None:
    m = difrak_scans.read(real_file("xy/dioptas_pattern_001_pyfai.xy"))
    assert (m[0].axis, m[0].unit) == ("2theta", "deg")
    assert m[0].meta["axis_label"] == "2th_deg"
    assert m.meta["wavelength"] == pytest.approx(0.320179398976)
    assert m.meta["Wavelength"] == 3.20179398976e-11


def test_numpy_is_not_imported_by_difrak() -> None:
    code = "import sys, difrak; sys.exit('numpy' in sys.modules)"
    assert subprocess.run([sys.executable, "-c", code]).returncode == 0


def test_types_check_with_mypy(tmp_path: Path) -> None:
    pytest.importorskip("mypy")
    good = tmp_path / "good.py"
    good.write_text(
        textwrap.dedent(
            """
            import os
            import numpy as np
            import numpy.typing as npt
            import difrak_scans

            def peak(path: str | os.PathLike[str]) -> float:
                m: difrak_scans.Measurement = difrak_scans.read(path, format=None)
                scan: difrak_scans.Scan = m[0]
                x: npt.NDArray[np.float64] = scan.x
                axis: str | None = scan.axis
                for other in difrak_scans.read_many([path, b"1 2\\n"], threads=2):
                    x = other.scans[-1].y
                q: difrak_scans.Scan = scan.to("q", wavelength=1.5406).between(1.0, None)
                total = difrak_scans.merge([scan.with_esd("sqrt"), q], how="mean")
                difrak_scans.write("out.xye", difrak_scans.rebin(total, 0.1), esd="sqrt")
                return float(x.max()) + len(axis or "")
            """
        )
    )
    bad = tmp_path / "bad.py"
    bad.write_text("import difrak_scans\ndifrak_scans.read(1)\ns: str = difrak_scans.read('a')[0].axis\n"
                   "difrak_scans.read('a')[0].to('tth')\n")
    run = lambda path: subprocess.run(  # noqa: E731
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", str(path)],
        capture_output=True,
        text=True,
        cwd=tmp_path,
    )
    ok = run(good)
    assert ok.returncode == 0, ok.stdout
    wrong = run(bad)
    assert wrong.returncode == 1
    assert "bad.py:2" in wrong.stdout and "bad.py:3" in wrong.stdout and "bad.py:4" in wrong.stdout
