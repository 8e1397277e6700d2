"""xylib's reading of a file, through its xyconv program (Debian libxy-bin): an independent
reading for the formats it knows. A test that needs it is skipped where xyconv is not installed."""

from __future__ import annotations

import io
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest


def xylib_columns(path: Path, xylib_type: str) -> np.ndarray:
    """The rows xyconv prints for `path` read as `xylib_type` (`xyconv -l` lists them): x in the
    first column, y in the second, to the six decimals it prints."""
    xyconv = shutil.which("xyconv")
    if xyconv is None:
        pytest.skip("xylib's xyconv (Debian libxy-bin) is not installed")
    run = subprocess.run([xyconv, "-t", xylib_type, str(path), "-"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return np.loadtxt(io.StringIO(run.stdout), comments="#", ndmin=2)


def assert_read_alike(scan, rows: np.ndarray) -> None:
    """A scan's x and y against xyconv's rows, to the decimals it prints."""
    assert len(scan.x) == len(rows)
    np.testing.assert_allclose(scan.x, rows[:, 0], rtol=0, atol=5e-7)
    np.testing.assert_allclose(scan.y, rows[:, 1], rtol=0, atol=5e-7)
