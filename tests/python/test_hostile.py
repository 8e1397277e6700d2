"""Hostile inputs: each gives a pattern or a clear error, with memory bounded by its size.

Every case runs in a fresh interpreter so that its peak resident memory can be measured on its
own; the time each takes is measured in bench/hostile_bench.py, not here.
"""

import json
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from hostile_inputs import MB

HERE = Path(__file__).resolve().parent

# Builds the input named by CASE in the child, then reads it and reports the outcome and the
# growth of peak RSS over the reading alone.
CHILD = textwrap.dedent(
    """
    import json, sys
    sys.path.insert(0, sys.argv[4])
    import difrak, difrak_scans
    from hostile_inputs import CASES, NamedBytes

    def status_bytes(key):
        for line in open("/proc/self/status"):
            if line.startswith(key):
                return int(line.split()[1]) * 1024

    def reset_peak():
        # Drops the peak left by building the input; ru_maxrss could not be reset, and in a
        # child it even starts from the parent's peak.
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return status_bytes("VmRSS:")

    def peak_bytes():
        return status_bytes("VmHWM:")

    case, how, directory, reader = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[5]
    build, name = CASES[case]
    data = build(1.0)
    size = len(data)
    if how == "file":
        target = directory + "/" + name
        with open(target, "wb") as f:
            f.write(data)
        del data
    base = reset_peak()
    try:
        if reader == "difrak":
            p = difrak.read(target) if how == "file" else difrak.read_bytes(data, name)
            outcome = {"points": len(p.x)}
        else:
            m = difrak_scans.read(target if how == "file" else NamedBytes(data, name))
            outcome = {"points": sum(len(scan.x) for scan in m.scans), "meta": len(m.meta)}
    except (OSError, ValueError) as error:
        outcome = {"error": type(error).__name__ + ": " + str(error)}
    outcome["size"] = size
    outcome["peak_growth"] = peak_bytes() - base
    print(json.dumps(outcome))
    """
)


def run_case(case: str, how: str, tmp_path, reader: str = "difrak") -> dict:
    done = subprocess.run([sys.executable, "-c", CHILD, case, how, str(tmp_path), str(HERE), reader],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.mark.parametrize(
    "case, how, expected, growth_bound",
    [
        # An archive that claims far more than it holds is refused before anything is sized.
        ("rasx_2_32_entries", "bytes", "ValueError: invalid Zip archive", 16 * MB),
        ("rasx_sizes_beyond_file", "bytes", "ValueError: ", 16 * MB),
        ("rasx_directory_beyond_file", "bytes", "ValueError: invalid Zip archive", 16 * MB),
        # A million open elements: no recursion, and the open-element stack stays small.
        ("xrdml_deep", "bytes", "points", 64 * MB),
        ("xrdml_deep_unclosed", "file", "ValueError: XRDML", 64 * MB),
        # The binary reader copies its input once (bytes) or reads it whole (file).
        ("bruker_counts_everywhere", "bytes", "ValueError: Failed to locate Bruker RAW", 130 * MB),
        # One 200 MB line: read where it lies from bytes; from a file, one growing line buffer.
        ("line_200mb", "bytes", "points", 16 * MB),
        ("line_200mb", "file", "points", 2 * 200 * MB + 16 * MB),
        ("gsas_bank_line_10mb", "file", "points", 40 * MB),
        # 100,000 attributes in one tag, each checked for a duplicate of those before it.
        ("xrdml_many_attributes", "bytes", "points", 16 * MB),
        ("xy_comment_keys", "bytes", "points", 16 * MB),
    ],
)
def test_hostile_input_is_refused_or_read_within_bounds(case, how, expected, growth_bound, tmp_path):
    outcome = run_case(case, how, tmp_path)
    if expected == "points":
        assert "points" in outcome, outcome
    else:
        assert outcome.get("error", "").startswith(expected), outcome
    assert outcome["peak_growth"] <= growth_bound, outcome


@pytest.mark.parametrize(
    "case, how, meta, growth_bound",
    [
        ("xrdml_many_attributes", "bytes", 0, 16 * MB),
        ("xrdml_many_attributes", "file", 0, 16 * MB),
        # Every comment key is kept: the metadata, their index and their dict, about 350 bytes a
        # key (35 MB here).
        ("xy_comment_keys", "bytes", 100_000, 64 * MB),
        ("xy_comment_keys", "file", 100_000, 64 * MB),
    ],
)
def test_hostile_input_is_read_by_difrak_scans_within_bounds(case, how, meta, growth_bound, tmp_path):
    outcome = run_case(case, how, tmp_path, reader="difrak_scans")
    assert outcome.get("points") == 2, outcome
    assert outcome["meta"] == meta, outcome
    assert outcome["peak_growth"] <= growth_bound, outcome
