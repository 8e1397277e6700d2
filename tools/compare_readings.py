"""Reads every real file, fixture and sample with the installed difrak_scans and writes what it
got, so that two builds can be compared file by file (before and after a change that must not
change any reading).

    python tools/compare_readings.py dump OUT.json [FOLDER...]
    python tools/compare_readings.py compare BEFORE.json AFTER.json

`dump` reads every file under the folders (default: the real-file folder, tests/data and
examples/data) and records, per file, the format, and per scan the axis, unit, point count, a
digest of x, y and e and the metadata; or the failure's type and message. `compare` prints the
counts of equal and differing files and each difference; it exits 1 when any differs.
"""

from __future__ import annotations

import hashlib
import json
import os
import sys
from pathlib import Path
from typing import Any

REPO = Path(__file__).resolve().parents[1]


def digest(array: Any) -> str | None:
    if array is None:
        return None
    return hashlib.sha256(array.tobytes()).hexdigest()[:24]


def plain(value: Any) -> Any:
    # Metadata values as JSON: arrays by digest, everything else as it stands.
    if hasattr(value, "tobytes"):
        return {"array": digest(value), "n": len(value)}
    if isinstance(value, float) and value != value:
        return "nan"
    return value


def reading(path: Path) -> dict[str, Any]:
    import difrak_scans

    try:
        m = difrak_scans.read(path)
    except Exception as error:  # every failure is part of the reading
        return {"error": type(error).__name__, "message": str(error)}
    return {
        "format": m.format,
        "meta": {k: plain(v) for k, v in m.meta.items()},
        "scans": [
            {
                "axis": s.axis,
                "unit": s.unit,
                "points": len(s.x),
                "x": digest(s.x),
                "y": digest(s.y),
                "e": digest(s.e),
                "meta": {k: plain(v) for k, v in s.meta.items()},
            }
            for s in m.scans
        ],
    }


def dump(out: Path, folders: list[Path]) -> None:
    readings = {}
    for folder in folders:
        for path in sorted(p for p in folder.rglob("*") if p.is_file()):
            if path.suffix in (".py", ".md"):
                continue
            base = REPO if folder.resolve().is_relative_to(REPO) else folder.parent
            readings[str(path.resolve().relative_to(base.resolve()))] = reading(path)
    out.write_text(json.dumps(readings, indent=1, sort_keys=True))
    print(f"{len(readings)} files read into {out}")


def compare(before_file: Path, after_file: Path) -> int:
    before = json.loads(before_file.read_text())
    after = json.loads(after_file.read_text())
    names = sorted(set(before) | set(after))
    differing = [n for n in names if before.get(n) != after.get(n)]
    read = sum(1 for n in names if "format" in after.get(n, {}))
    print(f"{len(names)} files: {len(names) - len(differing)} equal, {len(differing)} differ "
          f"({read} read, {len(names) - read} refused after)")
    for name in differing:
        print(f"  {name}:\n    before {json.dumps(before.get(name))[:300]}\n"
              f"    after  {json.dumps(after.get(name))[:300]}")
    return 1 if differing else 0


def main(argv: list[str]) -> int:
    if len(argv) >= 2 and argv[0] == "dump":
        real = Path(os.environ.get("DIFRAK_REAL_DATA", REPO.parent / "shared" / "data" / "real"))
        default = [f for f in (real, REPO / "tests" / "data", REPO / "examples" / "data") if f.is_dir()]
        dump(Path(argv[1]), [Path(f) for f in argv[2:]] or default)
        return 0
    if len(argv) == 3 and argv[0] == "compare":
        return compare(Path(argv[1]), Path(argv[2]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
