from typing import Any

class FormatError(ValueError): ...

def read(
    source: object, name: str, format: str | None, /
) -> tuple[str, dict[str, Any], list[tuple[Any, Any, Any, str | None, str | None, dict[str, Any]]]]: ...
