"""Shared fixtures for the tests of the difrak module as Python code calls it."""

import os
from collections.abc import Callable
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]


def real_data_dir() -> tuple[Path, bool]:
    """The folder of real instrument files and whether it was named on purpose: $DIFRAK_REAL_DATA
    when set, else the one beside the checkout (real files are never copied into the repository)."""
    configured = os.environ.get("DIFRAK_REAL_DATA")
    if configured:
        return Path(configured), True
    return REPO.parent / "shared" / "data" / "real", False


@pytest.fixture
def real_file() -> Callable[[str], Path]:
    """Gives the path of a real instrument file (or folder) inside the folder of real files.
    Skips the test when that folder is absent, unless DIFRAK_REAL_DATA named it; a file missing
    from a folder that is there fails the test."""
    folder, named = real_data_dir()
    if not folder.is_dir():
        if named:
            pytest.fail(f"real instrument files not found at {folder} (DIFRAK_REAL_DATA)")
        pytest.skip(f"real instrument files not found at {folder}; "
                    "set DIFRAK_REAL_DATA to their folder to run this test")

    def path_of(relative: str) -> Path:
        path = folder / relative
        if not path.exists():
            pytest.fail(f"real instrument file missing: {path}")
        return path

    return path_of


@pytest.fixture
def write_file(tmp_path):
    """Writes bytes to a file of the given name in a fresh directory and returns its path."""

    def write(name: str, content: bytes) -> Path:
        path = tmp_path / name
        path.write_bytes(content)
        return path

    return write
