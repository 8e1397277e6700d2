"""read and read_many: the sources they take and how they reach the native readers."""

from __future__ import annotations

import os
from collections.abc import Iterable, Iterator
from collections import deque
from concurrent.futures import Future, ThreadPoolExecutor
from typing import IO, Final, Literal, Union, overload

from . import _native
from ._compressed import HEAD_SIZE, decompressed, inner_name
from ._finding import expand, is_many
from ._model import Measurement, Scan

# The names of the formats read, in the native table's order.
FORMATS: Final = tuple(name for name, _, _ in _native.FORMATS)

Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, IO[bytes]]


def read(source: Source, *, format: str | None = None) -> Measurement:
    """Read every scan of ``source``.

    ``source`` is a path (``str`` or ``os.PathLike``), the file's contents as a bytes-like object
    (read in place, not copied), or a binary file object with ``.read()``. ``format`` names the
    format (one of ``FORMATS``); by default it is detected from the contents, the file name's
    extension breaking ties. A file inside a gzip, bz2 or xz stream is read as the file it holds,
    named as the outer name without its ``.gz``, ``.bz2`` or ``.xz``. The measurement's
    ``source`` is the path (or the file object's name) it was read from.

    Raises the usual ``OSError`` subclasses (``FileNotFoundError``...) when a file cannot be
    read, ``FormatError`` (a ``ValueError``) when its contents are damaged or of no known format,
    and ``ValueError`` for an unknown ``format`` name.
    """
    if format is not None and format not in FORMATS:
        raise ValueError(f"unknown format {format!r}; expected one of {', '.join(FORMATS)}")
    name = ""
    origin: str | None = None
    data: str | bytes | bytearray | memoryview
    if isinstance(source, str):
        data = origin = source
    elif isinstance(source, os.PathLike):
        data = origin = os.fsdecode(os.fspath(source))
    elif isinstance(source, (bytes, bytearray, memoryview)):
        data = source
    elif hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(
                f"the file object's read() returned {type(data).__name__}, not bytes;"
                " open the file in binary mode ('rb')"
            )
        file_name = getattr(source, "name", "")
        if isinstance(file_name, (str, bytes)):
            name = origin = os.fsdecode(file_name)
    else:
        raise TypeError(
            "source must be a path (str or os.PathLike), a bytes-like object or a binary file"
            f" object, not {type(source).__name__}"
        )
    try:
        values = _native.read(data, name, format)
    except _native.FormatError as error:
        values = _read_compressed(error, data, name, format)
    return _measurement(values, origin)


def _read_compressed(
    error: Exception, data: str | bytes | bytearray | memoryview, name: str, format: str | None
) -> tuple:
    """What a gzip, bz2 or xz stream holds, read, where ``error`` refused the stream itself; for
    anything else ``error`` is raised again. Files that read need no look at their first bytes."""
    label = data if isinstance(data, str) else name
    inner = _opened(data, label)
    if inner is None:
        raise error
    return _native.read(inner, inner_name(label), format)


def _measurement(values: tuple, origin: str | None) -> Measurement:
    format_name, meta, scans = values
    made = [Scan(*scan) for scan in scans]
    # The file's wavelength in each scan's meta where it states none of its own: a scan converts
    # and writes without its measurement. One loop, not a call per scan (files of many scans).
    if "wavelength" in meta:
        wavelength = meta["wavelength"]
        for scan in made:
            scan.meta.setdefault("wavelength", wavelength)
    return Measurement(format_name, meta, made, source=origin)


def _opened(data: str | bytes | bytearray | memoryview, label: str) -> bytes | None:
    """What a gzip, bz2 or xz stream holds (a path's file or bytes), or None for anything else."""
    if isinstance(data, str):
        path = data
        try:
            with open(path, "rb") as handle:
                head = handle.read(HEAD_SIZE)
        except OSError:
            return None  # the read's own error stands

        def whole() -> bytes:
            with open(path, "rb") as handle:
                return handle.read()

        return decompressed(head, whole, label)
    contents = data
    return decompressed(bytes(memoryview(contents)[:HEAD_SIZE]), lambda: bytes(contents), label)


Sources = Union[Source, Iterable[Source]]


@overload
def read_many(
    sources: Sources,
    *,
    format: str | None = ...,
    threads: int | None = ...,
    return_exceptions: Literal[False] = ...,
) -> Iterator[Measurement]: ...
@overload
def read_many(
    sources: Sources,
    *,
    format: str | None = ...,
    threads: int | None = ...,
    return_exceptions: Literal[True],
) -> Iterator[Measurement | Exception]: ...
def read_many(
    sources: Sources,
    *,
    format: str | None = None,
    threads: int | None = None,
    return_exceptions: bool = False,
) -> Iterator[Measurement | Exception]:
    """Read many sources on a pool of ``threads`` threads (default: one per CPU) and yield the
    measurements in the order of the sources; each one's ``source`` says which it is.

    ``sources`` is an iterable of what ``read`` takes, or one path: a folder (walked, with its
    subfolders, for the files some reader claims by its contents or name; hidden ones left out),
    a glob pattern (``"data/**/*.xrdml"``, matches taken the same way), or a single file.
    ``format`` names the format of every source, as for ``read``; a folder is then read file by
    file without asking detection.

    A failure is raised when its turn comes (the reads already started finish first), or, with
    ``return_exceptions=True``, yielded in the failed source's place so that a batch goes on.
    """
    if threads is not None and threads < 1:
        raise ValueError("threads must be at least 1")
    if format is not None and format not in FORMATS:
        raise ValueError(f"unknown format {format!r}; expected one of {', '.join(FORMATS)}")
    if isinstance(sources, (bytes, bytearray, memoryview)):
        raise TypeError("read_many() takes paths or an iterable of sources; read(data) reads one bytes-like source")
    if isinstance(sources, (str, os.PathLike)):
        path = os.fsdecode(os.fspath(sources))
        listed: Iterable[Source] = expand(path, every_file=format is not None)[0] if is_many(path) else [sources]
    else:
        listed = sources
    return _read_many(listed, format, threads, return_exceptions)


def _read_many(
    sources: Iterable[Source], format: str | None, threads: int | None, return_exceptions: bool
) -> Iterator[Measurement | Exception]:
    workers = threads if threads is not None else (os.cpu_count() or 1)
    # A bounded window of tasks in flight, so that a long list of sources is neither submitted
    # at once nor read far ahead of the caller.
    window = 2 * workers
    with ThreadPoolExecutor(max_workers=workers) as pool:
        pending: deque[Future[tuple[list[Measurement | Exception], list[Source]]]] = deque()
        batches = _batches(sources)
        while True:
            while len(pending) < window and (batch := next(batches, None)) is not None:
                pending.append(pool.submit(_read_batch, batch, format))
            if not pending:
                return
            outcomes, rest = pending.popleft().result()
            if rest:
                # A task stops once its arrays are large; the rest of its sources come next.
                pending.appendleft(pool.submit(_read_batch, rest, format))
            yield from _results(outcomes, return_exceptions)


# Small sources are read several to a task: handing a task to a pool thread and its result back
# costs about as much as reading a file of a few thousand points, so one task a file would spend
# the threads on hand-offs. A task takes up to _BATCH_SOURCES sources and stops early once the
# arrays it read are large (the native reading's budget), so that a batch of large files is not
# held in memory at once.
_BATCH_SOURCES: Final = 16


def _batches(sources: Iterable[Source]) -> Iterator[list[Source]]:
    batch: list[Source] = []
    for source in sources:
        batch.append(source)
        if len(batch) == _BATCH_SOURCES:
            yield batch
            batch = []
    if batch:
        yield batch


def _read_batch(batch: list[Source], format: str | None) -> tuple[list[Measurement | Exception], list[Source]]:
    """Each source's measurement, or the exception read() raises for it, for the sources read,
    and the sources left once the arrays read are large. Paths and bytes-like sources are read
    in one native call, which lets go of the interpreter lock once for the run; file objects are
    read one by one."""
    outcomes: list[Measurement | Exception] = []
    place = 0
    while place < len(batch):
        source = batch[place]
        if not isinstance(source, (str, bytes, bytearray, memoryview, os.PathLike)):
            outcomes.append(_outcome(source, format))
            place += 1
            continue
        # The run of sources the native call reads, from here to the next file object.
        inputs: list[str | bytes | bytearray | memoryview] = []
        run = place
        while run < len(batch) and isinstance(batch[run], (str, bytes, bytearray, memoryview, os.PathLike)):
            inputs.append(batch[run] if not isinstance(batch[run], os.PathLike) else _path_text(batch[run]))
            run += 1
        results = _native.read_all([data for data in inputs if not isinstance(data, Exception)], format)
        read = iter(results)
        taken = 0
        for data in inputs:
            if isinstance(data, Exception):  # a path-like object with no usable path
                outcomes.append(data)
                taken += 1
                continue
            values = next(read, None)
            if values is None:
                break  # the native reading stopped here: its arrays are large
            outcomes.append(_outcome_of(values, data, format))
            taken += 1
        place += taken
        if taken < len(inputs):
            return outcomes, batch[place:]
    return outcomes, []


def _path_text(source: os.PathLike) -> str | Exception:  # type: ignore[type-arg]
    try:
        return os.fsdecode(os.fspath(source))
    except Exception as error:  # handed to the caller in the source's turn
        return error


def _outcome_of(values: object, data: str | bytes | bytearray | memoryview, format: str | None) -> Measurement | Exception:
    """What read() gives for ``data`` from the native reading's outcome for it."""
    if isinstance(values, _native.FormatError):
        try:
            values = _read_compressed(values, data, "", format)
        except Exception as error:
            return error
    if isinstance(values, BaseException):
        return values  # type: ignore[return-value]
    return _measurement(values, data if isinstance(data, str) else None)  # type: ignore[arg-type]


def _outcome(source: Source, format: str | None) -> Measurement | Exception:
    try:
        return read(source, format=format)
    except Exception as error:  # handed to the caller in the source's turn
        return error


def _results(outcomes: list[Measurement | Exception], return_exceptions: bool) -> Iterator[Measurement | Exception]:
    for outcome in outcomes:
        if isinstance(outcome, Exception) and not return_exceptions:
            raise outcome
        yield outcome
