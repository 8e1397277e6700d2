"""xylib's reading of a file, through its xyconv program (Debian libxy-bin), as an independent
reading to compare ours with. Tests that use it skip where xyconv is not installed."""

from __future__ import annotations

import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest


def xyconv() -> str:
    """The xyconv program, or a skip of the test that asked."""
    program = shutil.which("xyconv")
    if program is None:
        pytest.skip("xyconv (Debian libxy-bin) is not installed")
    return program


def read(path: Path, xylib_type: str) -> list[tuple[np.ndarray, np.ndarray, dict[str, str]]]:
    """Every block xyconv reads from `path` as `xylib_type`: its first two columns and the
    "# key: value" lines above them (the file's own with the first block's)."""
    out = path.with_name(path.name + ".xylib.xy")
    run = subprocess.run([xyconv(), "-t", xylib_type, str(path), str(out)], capture_output=True, text=True)
    assert run.returncode == 0, f"xyconv -t {xylib_type} {path.name}: {run.stderr.strip()}"
    blocks: list[tuple[list[list[float]], dict[str, str]]] = []
    rows: list[list[float]] = []
    meta: dict[str, str] = {}
    for line in out.read_text(encoding="latin-1").splitlines():
        if line.startswith("### block"):
            if rows:
                blocks.append((rows, meta))
                rows, meta = [], {}
        elif line.startswith("# ") and ": " in line:
            key, value = line[2:].split(": ", 1)
            meta[key] = value
        elif line.strip() and not line.startswith("#"):
            rows.append([float(v) for v in line.split()[:2]])
    blocks.append((rows, meta))
    out.unlink()
    return [(np.array([r[0] for r in b]), np.array([r[1] for r in b]), m) for b, m in blocks]

