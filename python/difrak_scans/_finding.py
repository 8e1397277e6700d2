"""Finding files to read: folders walked for the files some reader claims, glob patterns, and
what read_many makes of a source that names many files."""

from __future__ import annotations

import bz2
import glob
import gzip
import lzma
import os
import zlib
from collections.abc import Iterator
from pathlib import Path
from typing import Final

from . import _native
from ._compressed import inner_name

# Detection looks at no more of an input than this.
HEAD_BYTES: Final = 4096

# The extensions that name a format (not those its files merely often carry, such as .raw, .dat).
_NAMING: Final = frozenset(extension for _, named, _ in _native.FORMATS for extension in named)

_OPENERS: Final = (
    (b"\x1f\x8b", gzip.open),
    (b"BZh", bz2.open),
    (b"\xfd7zXZ\x00", lzma.open),
)


def _inner_head(path: str, head: bytes) -> bytes | None:
    """The first bytes of what a gzip, bz2 or xz file holds (only those are decompressed), or
    None when ``head`` starts no such stream."""
    for magic, opener in _OPENERS:
        if head.startswith(magic):
            try:
                with opener(path, "rb") as stream:
                    inner: bytes = stream.read(HEAD_BYTES)
                    return inner
            except (OSError, EOFError, ValueError, zlib.error, lzma.LZMAError):
                return b""  # damaged: the name alone may still claim it, and reading says why
    return None


def claimed(path: str | os.PathLike[str]) -> bool:
    """Whether some reader claims the file at ``path``: ``read`` would detect a format from its
    first bytes or its name, or its extension names a format (a damaged ``.xrdml`` is read, and
    fails, rather than passed over). A file that cannot be opened counts as claimed too, so that
    reading it reports why."""
    text = os.fspath(path)
    name = os.path.basename(text)
    if inner_name(name).rpartition(".")[2].lower() in _NAMING and "." in inner_name(name):
        return True
    try:
        with open(text, "rb") as handle:
            head = handle.read(HEAD_BYTES)
    except OSError:
        return True
    inner = _inner_head(text, head)
    if inner is not None:
        return _native.detect(inner, inner_name(name)) is not None
    return _native.detect(head, name) is not None


def walk(root: str | os.PathLike[str]) -> Iterator[Path]:
    """Every file below ``root``, hidden files and folders (a leading dot) left out."""
    for directory, subdirectories, files in os.walk(root):
        subdirectories[:] = [name for name in subdirectories if not name.startswith(".")]
        for name in files:
            if not name.startswith("."):
                yield Path(directory) / name


def has_magic(text: str) -> bool:
    return glob.has_magic(text)


def expand(source: str | os.PathLike[str], *, every_file: bool = False) -> tuple[list[Path], list[Path]]:
    """The files a folder or a glob pattern names, as (claimed, unclaimed): those some reader
    claims and the others, each in sorted order. ``every_file`` takes them all (a format is
    named, so detection is not asked). A path that is neither a folder nor a pattern is itself."""
    text = os.fspath(source)
    if os.path.isdir(text):
        found = sorted(walk(text))
    elif has_magic(text):
        found = []
        for match in sorted(glob.glob(text, recursive=True)):
            found += sorted(walk(match)) if os.path.isdir(match) else [Path(match)]
    else:
        return [Path(text)], []
    if every_file:
        return found, []
    taken: list[Path] = []
    passed: list[Path] = []
    for path in found:
        (taken if claimed(path) else passed).append(path)
    return taken, passed


def is_many(source: object) -> bool:
    """Whether a source read_many is given names many files: a folder or a glob pattern."""
    if isinstance(source, (str, os.PathLike)):
        text = os.fspath(source)
        return isinstance(text, str) and (os.path.isdir(text) or has_magic(text))
    return False


def find_files(source: str | os.PathLike[str]) -> list[Path]:
    """The files ``read_many(source)`` reads for a folder or a glob pattern: those some reader
    claims by their contents or name, in sorted order (a folder walked with its subfolders,
    hidden files and folders left out). A path that is neither names itself."""
    return expand(source)[0]
