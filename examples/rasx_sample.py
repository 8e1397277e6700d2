"""Writes a small made-up rasx sample: a ZIP archive laid out like a SmartLab export.

    Data0/Profile0.txt                 the profile: a byte-order mark, then "angle<TAB>counts<TAB>1"
                                       rows with CR LF line ends
    Data0/MesurementConditions0.xml    a short conditions file (the misspelling is the
                                       instruments' own)
    root.xml                           a short index file

make_rasx_sample(x, y) returns the file name and bytes for any pattern; without arguments it
uses a small pattern of its own. The archive is the same byte for byte on every run (fixed
timestamps). Run as a script, it writes examples/data/sample.rasx. Standard library only.
"""

from __future__ import annotations

import io
import math
import zipfile
from collections.abc import Sequence
from pathlib import Path

DATA = Path(__file__).resolve().parent / "data"
TIMESTAMP = (2024, 6, 11, 12, 0, 0)


def default_pattern() -> tuple[list[float], list[float]]:
    """Two peaks on a falling background, 20 to 60 degrees in steps of 0.04."""
    x, y = [], []
    for i in range(1001):
        angle = 20.0 + 0.04 * i
        counts = 80.0 - 0.5 * angle
        counts += 700.0 * math.exp(-0.5 * ((angle - 31.77) / 0.10) ** 2)
        counts += 300.0 * math.exp(-0.5 * ((angle - 45.52) / 0.12) ** 2)
        x.append(round(angle, 4))
        y.append(round(counts))
    return x, y


def make_rasx_sample(x: Sequence[float] | None = None,
                     y: Sequence[float] | None = None) -> tuple[str, bytes]:
    if x is None or y is None:
        x, y = default_pattern()
    rows = "".join(f"{a:.4f}\t{b:g}\t1\r\n" for a, b in zip(x, y))
    profile = ("\ufeff" + rows).encode("utf-8")
    conditions = (
        '\ufeff<?xml version="1.0" encoding="utf-8"?>\r\n'
        "<MeasurementConditions>\r\n"
        "  <ScanAxis>TwoTheta</ScanAxis>\r\n"
        f"  <Start>{x[0]:.4f}</Start>\r\n"
        f"  <Stop>{x[-1]:.4f}</Stop>\r\n"
        f"  <Points>{len(x)}</Points>\r\n"
        "</MeasurementConditions>\r\n"
    ).encode("utf-8")
    root = (
        '\ufeff<?xml version="1.0" encoding="utf-8"?>\r\n'
        '<Root Version="1.0"><Data Index="0" Profile="Data0/Profile0.txt"/></Root>\r\n'
    ).encode("utf-8")

    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, content in (("Data0/Profile0.txt", profile),
                              ("Data0/MesurementConditions0.xml", conditions),
                              ("root.xml", root)):
            info = zipfile.ZipInfo(name, date_time=TIMESTAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, content)
    return "sample.rasx", buffer.getvalue()


def main() -> None:
    DATA.mkdir(exist_ok=True)
    name, content = make_rasx_sample()
    (DATA / name).write_bytes(content)
    print(f"wrote {DATA.name}/{name} ({len(content):,} bytes)")


if __name__ == "__main__":
    main()
