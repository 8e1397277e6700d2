from typing import Any

class FormatError(ValueError):
    format: str | None
    entry: str | None
    line: int | None
    byte: int | None


FORMATS: tuple[tuple[str, tuple[str, ...], tuple[str, ...]], ...]
__version__: str

def read(
    source: object, name: str, format: str | None, /
) -> tuple[str, dict[str, Any], list[tuple[Any, Any, Any, str | None, str | None, dict[str, Any]]]]: ...

def read_all(
    sources: list[str | bytes | bytearray | memoryview], format: str | None, /
) -> list[tuple[str, dict[str, Any], list[tuple[Any, Any, Any, str | None, str | None, dict[str, Any]]]] | BaseException]: ...

def detect(head: bytes | bytearray | memoryview, name: str, /) -> str | None: ...

def column_text(
    columns: tuple[Any, ...], decimals: tuple[int, ...], separator: str, /
) -> bytes: ...
