"""Files inside gzip, bz2 or xz streams: recognised by their first bytes, opened into the bytes
and the name of the file inside (``ce.xy.gz`` holds ``ce.xy``)."""

from __future__ import annotations

import bz2
import gzip
import lzma
import zlib
from collections.abc import Callable
from typing import Final, NamedTuple

from ._native import FormatError


class _Kind(NamedTuple):
    name: str
    magic: bytes
    suffix: str
    decompress: Callable[[bytes], bytes]


_KINDS: Final = (
    _Kind("gzip", b"\x1f\x8b", ".gz", gzip.decompress),
    _Kind("bz2", b"BZh", ".bz2", bz2.decompress),
    _Kind("xz", b"\xfd7zXZ\x00", ".xz", lzma.decompress),
)
# The suffixes a compressed file's name ends with, lower case.
SUFFIXES: Final = tuple(kind.suffix for kind in _KINDS)
# The longest magic: the bytes a source's head must hold to be recognised.
HEAD_SIZE: Final = max(len(kind.magic) for kind in _KINDS)


def inner_name(name: str) -> str:
    """The name of the file inside: ``ce.xy.gz`` -> ``ce.xy``; other names as they are."""
    for suffix in SUFFIXES:
        if name.lower().endswith(suffix):
            return name[: -len(suffix)]
    return name


def decompressed(head: bytes, read_all: Callable[[], bytes], name: str) -> bytes | None:
    """The bytes inside when ``head`` starts a gzip, bz2 or xz stream, else None. ``read_all``
    gives the whole stream. A damaged or cut stream is a ``FormatError`` that names the file."""
    for kind in _KINDS:
        # bz2 also writes the block size, a digit, after its three letters.
        if not head.startswith(kind.magic):
            continue
        if kind.name == "bz2" and not (head[3:4].isdigit() and head[3:4] != b"0"):
            continue
        stream = read_all()
        try:
            return kind.decompress(stream)
        except (OSError, EOFError, ValueError, zlib.error, lzma.LZMAError) as error:
            where = f"{name}: " if name else ""
            message = f"{kind.name}: {where}the compressed stream is damaged ({error})"
            raise FormatError(message) from None
    return None
