"""The installed type information: mypy finds it, accepts correct use and reports wrong use."""

import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

pytest.importorskip("mypy")

GOOD_USE = """
    import difrak

    def total(path: str, data: bytes) -> float:
        pattern: difrak.Pattern = difrak.read(path)
        again = difrak.read_bytes(data, filename="scan.xy")
        x: list[float] = pattern.x
        y: list[float] = again.y
        e = pattern.e
        if e is not None:
            return sum(x) + sum(y) + sum(e)
        return sum(x) + sum(y)

    reveal_type(difrak.read)
    reveal_type(difrak.read_bytes(b"", "scan.xy").e)
"""

WRONG_USE = """
    import difrak

    difrak.read(1)
    difrak.read_bytes("text", "scan.xy")
    pattern = difrak.read("scan.xy")
    pattern.x = [1.0]
    total: float = sum(pattern.e)
    difrak.read_bytes(b"", name="scan.xy")

    class Sub(difrak.Pattern):
        pass
"""


def run_mypy(tmp_path: Path, source: str) -> subprocess.CompletedProcess[str]:
    script = tmp_path / "use.py"
    script.write_text(textwrap.dedent(source))
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental",
         "--cache-dir", str(tmp_path / "cache"), str(script)],
        capture_output=True, text=True, timeout=300, cwd=tmp_path)


def test_correct_use_passes(tmp_path):
    result = run_mypy(tmp_path, GOOD_USE)
    assert result.returncode == 0, result.stdout
    # Older mypy releases spell builtins with their module name.
    revealed = result.stdout.replace("builtins.", "")
    assert 'Revealed type is "def (path: str) -> difrak.Pattern"' in revealed
    assert 'Revealed type is "list[float] | None"' in revealed


def test_wrong_use_is_reported(tmp_path):
    result = run_mypy(tmp_path, WRONG_USE)
    assert result.returncode == 1, result.stdout
    lines = result.stdout.splitlines()

    def reported(line: int, code: str) -> bool:
        return any(f"use.py:{line}:" in text and f"[{code}]" in text for text in lines)

    assert reported(4, "arg-type")   # read(1)
    assert reported(5, "arg-type")   # read_bytes(str, ...)
    assert reported(7, "misc")       # assignment to a read-only property
    assert reported(8, "arg-type")   # sum of an optional list
    assert reported(9, "call-arg")   # unknown keyword
    assert reported(11, "misc")      # subclassing a final class


def test_the_stub_is_installed_once_where_mypy_finds_it():
    from importlib.metadata import files

    installed = {str(path) for path in files("difrak") or []}
    stubs = sorted(path for path in installed if path.endswith(".pyi") and not path.startswith("difrak_scans/"))
    assert stubs == ["difrak-stubs/__init__.pyi"]
