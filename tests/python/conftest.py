"""Shared fixtures for the tests of the difrak module as Python code calls it."""

from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
# Real instrument files live beside the repository, never inside it.
REAL_DATA = REPO.parent / "shared" / "data" / "real"


@pytest.fixture
def real_data() -> Path:
    if not REAL_DATA.is_dir():
        pytest.fail(f"real data directory missing: {REAL_DATA}")
    return REAL_DATA


@pytest.fixture
def write_file(tmp_path):
    """Writes bytes to a file of the given name in a fresh directory and returns its path."""

    def write(name: str, content: bytes) -> Path:
        path = tmp_path / name
        path.write_bytes(content)
        return path

    return write
