"""Hostile inputs: each gives a pattern or a clear error, with memory bounded by its size.

Every case runs in a fresh interpreter so that its peak resident memory can be measured on its
own; the time each takes is measured in bench/hostile_bench.py, not here.
"""

import json
import subprocess
import sys
import textwrap

import pytest

MB = 1 << 20

# Builds the input named by CASE in the child, then reads it and reports the outcome and the
# growth of peak RSS over the reading alone.
CHILD = textwrap.dedent(
    """
    import json, resource, struct, sys, difrak

    def zip_end_record(entries, cd_size, cd_offset):
        return struct.pack("<4sHHHHIIH", b"PK\\x05\\x06", 0, 0, entries, entries, cd_size, cd_offset, 0)

    def zip64_claiming(entries):
        # A Zip64 end record claiming `entries` entries in a directory that is not there.
        zip64_end = struct.pack("<4sQHHIIQQQQ", b"PK\\x06\\x06", 44, 45, 45, 0, 0,
                                entries, entries, 46, 0)
        locator = struct.pack("<4sIQI", b"PK\\x06\\x07", 0, 0, 1)
        return zip64_end + locator + zip_end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)

    def build(case, path):
        if case == "rasx_2_32_entries":
            return zip64_claiming(1 << 32), "x.rasx"
        if case == "rasx_sizes_beyond_file":
            central = struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\\x01\\x02", 20, 20, 0, 8, 0, 0, 0,
                                  0xFFFFFFF0, 0xFFFFFFF0, 18, 0, 0, 0, 0, 0, 0) + b"Data0/Profile0.txt"
            local = struct.pack("<4sHHHHHIIIHH", b"PK\\x03\\x04", 20, 0, 8, 0, 0, 0, 0xFFFFFFF0,
                                0xFFFFFFF0, 18, 0) + b"Data0/Profile0.txt"
            return local + central + zip_end_record(1, len(central), len(local)), "x.rasx"
        if case == "rasx_directory_beyond_file":
            return zip_end_record(60000, 0x7FFFFFFF, 0x10), "x.rasx"
        if case == "xrdml_deep":
            depth = 1_000_000
            scan = (b"<positions axis='2Theta'><startPosition>10</startPosition>"
                    b"<endPosition>20</endPosition></positions><intensities>1 2</intensities>")
            return b"<a>" * depth + scan + b"</a>" * depth, "x.xrdml"
        if case == "xrdml_deep_unclosed":
            return b"<positions axis='2Theta'>" * 1_000_000, "x.xrdml"
        if case == "bruker_counts_everywhere":
            # Every fourth offset holds the count 32 and every block of it looks plausible.
            return b"RAW4.00\\x00" + b"\\x20\\x00\\x00\\x00" * (100 * (1 << 20) // 4), "x.raw"
        if case == "line_200mb":
            return b"1 " * (100 * (1 << 20)), "x.xy"
        if case == "gsas_bank_line_10mb":
            return b"BANK " + b"1 " * (5 * (1 << 20)) + b"\\n5 6\\n", "x.raw"
        raise ValueError(case)

    case, how, path = sys.argv[1], sys.argv[2], sys.argv[3]
    data, name = build(case, path)
    size = len(data)
    if how == "file":
        target = path + "/" + name
        with open(target, "wb") as f:
            f.write(data)
        del data
    base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    try:
        if how == "file":
            p = difrak.read(target)
        else:
            p = difrak.read_bytes(data, name)
        outcome = {"points": len(p.x)}
    except (OSError, ValueError) as error:
        outcome = {"error": type(error).__name__ + ": " + str(error)}
    outcome["size"] = size
    outcome["peak_growth"] = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base) * 1024
    print(json.dumps(outcome))
    """
)


def run_case(case: str, how: str, tmp_path) -> dict:
    done = subprocess.run([sys.executable, "-c", CHILD, case, how, str(tmp_path)],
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
    ],
)
def test_hostile_input_is_refused_or_read_within_bounds(case, how, expected, growth_bound, tmp_path):
    outcome = run_case(case, how, tmp_path)
    if expected == "points":
        assert "points" in outcome, outcome
    else:
        assert outcome.get("error", "").startswith(expected), outcome
    assert outcome["peak_growth"] <= growth_bound, outcome
