"""A small Bruker RAW (binary) scan for examples/data, made from fixed numbers (no randomness).

The file holds what the reader looks for: the signature and version text, zero bytes, then the
start angle and step width (little-endian 64-bit floats), the point count (32-bit unsigned) and the
intensities (32-bit floats) up to the end of the file.

    python examples/bruker_sample.py      # writes examples/data/silicon_scan.raw
"""

from __future__ import annotations

import math
import struct
from pathlib import Path

DATA_DIR = Path(__file__).resolve().parent / "data"
FILE_NAME = "silicon_scan.raw"

START, STEP, POINTS = 20.0, 0.05, 1201  # 2-theta 20 to 80 degrees
HEADER_LENGTH = 100  # the pair sits at 100, the count at 116, the intensities from 120

# Silicon reflections under Cu K-alpha: (2-theta, height in counts).
PEAKS = [(28.44, 9000.0), (47.30, 5400.0), (56.12, 3100.0), (69.13, 800.0), (76.38, 1300.0)]
WIDTH = 0.12  # half width at half maximum, degrees


def intensity(two_theta: float) -> float:
    background = 120.0 + 400.0 * math.exp(-(two_theta - 20.0) / 8.0)
    peaks = sum(h / (1.0 + ((two_theta - c) / WIDTH) ** 2) for c, h in PEAKS)
    return float(round(background + peaks))


def bruker_sample_bytes() -> bytes:
    header = bytearray(HEADER_LENGTH)
    header[:8] = b"RAW4.00\0"
    angles = [START + STEP * i for i in range(POINTS)]
    return (
        bytes(header)
        + struct.pack("<ddI", START, STEP, POINTS)
        + struct.pack(f"<{POINTS}f", *(intensity(a) for a in angles))
    )


def make_bruker_sample(directory: Path = DATA_DIR) -> Path:
    """Writes the sample into `directory` and returns its path."""
    directory.mkdir(parents=True, exist_ok=True)
    path = directory / FILE_NAME
    path.write_bytes(bruker_sample_bytes())
    return path


if __name__ == "__main__":
    print(make_bruker_sample())
