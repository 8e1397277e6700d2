"""difrak against xml.etree.ElementTree plus float() on one generated XRDML document.

Both sides end with the same two Python lists: the evenly spread 2-theta positions and the
intensities. Two more rows show where the time goes: difrak's parse alone, and the floor of
making the two lists of Python floats from C doubles (array.tolist), which no reader that
returns lists can go below. Each is timed from bytes in memory and from a file (median of RUNS runs after a
warm-up, in this process, by the wall clock and by the process CPU time).

    python bench/xrdml_vs_etree.py [--points 1000000] [--runs 7]
"""

from __future__ import annotations

import argparse
import array
import os
import random
import statistics
import tempfile
import time
import xml.etree.ElementTree as ET
from collections.abc import Callable

import difrak


def make_xrdml(points: int) -> bytes:
    rng = random.Random(5)
    counts = " ".join(str(rng.randrange(0, 100000)) for _ in range(points))
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<xrdMeasurements xmlns="http://www.xrdml.com/XRDMeasurement/1.5">\n'
        ' <xrdMeasurement measurementType="Scan" status="Completed">\n'
        '  <scan appendNumber="0" mode="Continuous" scanAxis="Gonio" status="Completed">\n'
        "   <dataPoints>\n"
        '    <positions axis="2Theta" unit="deg">\n'
        "     <startPosition>10.0</startPosition>\n"
        "     <endPosition>110.0</endPosition>\n"
        "    </positions>\n"
        '    <positions axis="Omega" unit="deg">\n'
        "     <startPosition>5.0</startPosition>\n"
        "     <endPosition>55.0</endPosition>\n"
        "    </positions>\n"
        '    <commonCountingTime unit="seconds">0.5</commonCountingTime>\n'
        f'    <intensities unit="counts">{counts}</intensities>\n'
        "   </dataPoints>\n"
        "  </scan>\n"
        " </xrdMeasurement>\n"
        "</xrdMeasurements>\n"
    ).encode()


def local(tag: str) -> str:
    return tag.rsplit("}", 1)[-1]


def from_tree(root: ET.Element) -> tuple[list[float], list[float]]:
    start = end = None
    y: list[float] = []
    for element in root.iter():
        name = local(element.tag)
        if name == "positions" and element.get("axis") == "2Theta" and start is None:
            for child in element:
                if local(child.tag) == "startPosition":
                    start = float(child.text)
                elif local(child.tag) == "endPosition":
                    end = float(child.text)
        elif name in ("intensities", "counts") and not y:
            y = [float(v) for v in element.text.split()]
    step = (end - start) / (len(y) - 1.0)
    return [start + step * i for i in range(len(y))], y


def etree_bytes(data: bytes, path: str):
    return from_tree(ET.fromstring(data))


def etree_file(data: bytes, path: str):
    return from_tree(ET.parse(path).getroot())


def difrak_bytes(data: bytes, path: str):
    pattern = difrak.read_bytes(data, "scan.xrdml")
    return pattern.x, pattern.y


def difrak_file(data: bytes, path: str):
    pattern = difrak.read(path)
    return pattern.x, pattern.y


def difrak_bytes_no_lists(data: bytes, path: str):
    # The parse alone: the pattern stays in its C++ vectors, no Python float is made.
    return difrak.read_bytes(data, "scan.xrdml")


def make_floor(points: int) -> Callable:
    # What making the two lists costs anywhere in CPython: 2 x points floats from C doubles.
    values = array.array("d", range(points))

    def floor(data: bytes, path: str):
        return values.tolist(), values.tolist()

    return floor


def timed(run: Callable, data: bytes, path: str, runs: int) -> tuple[float, float]:
    run(data, path)  # warm-up
    wall, cpu = [], []
    for _ in range(runs):
        w0, c0 = time.perf_counter(), time.process_time()
        run(data, path)
        cpu.append(time.process_time() - c0)
        wall.append(time.perf_counter() - w0)
    return statistics.median(wall), statistics.median(cpu)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--points", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()

    data = make_xrdml(args.points)
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "scan.xrdml")
        with open(path, "wb") as f:
            f.write(data)
        expected = difrak_bytes(data, path)
        assert etree_bytes(data, path) == expected, "the two sides disagree"
        assert len(expected[1]) == args.points

        megabytes = len(data) / 1e6
        print(f"XRDML document: {args.points:,} points, {megabytes:.1f} MB; median of {args.runs} runs")
        print(f"{'':34}{'wall ms':>10}{'cpu ms':>10}{'MB/s (cpu)':>12}")
        results = {}
        for name, run in [("difrak.read_bytes + .x/.y", difrak_bytes),
                          ("ElementTree.fromstring + float()", etree_bytes),
                          ("difrak.read + .x/.y", difrak_file),
                          ("ElementTree.parse + float()", etree_file),
                          ("difrak.read_bytes alone (no lists)", difrak_bytes_no_lists),
                          ("floor: array('d').tolist() x2", make_floor(args.points))]:
            wall, cpu = timed(run, data, path, args.runs)
            results[name] = (wall, cpu)
            print(f"{name:34}{wall * 1e3:10.1f}{cpu * 1e3:10.1f}{megabytes / cpu:12.1f}")
        for ours, theirs in [("difrak.read_bytes + .x/.y", "ElementTree.fromstring + float()"),
                             ("difrak.read + .x/.y", "ElementTree.parse + float()")]:
            print(f"{theirs} / {ours}: {results[theirs][0] / results[ours][0]:.1f}x wall, "
                  f"{results[theirs][1] / results[ours][1]:.1f}x cpu")
        # Where difrak's time goes: the parse, and making 2 x points Python floats for .x and .y.
        alone = results["difrak.read_bytes alone (no lists)"]
        whole = results["difrak.read_bytes + .x/.y"]
        print(f"difrak: parse {alone[1] * 1e3:.1f} ms cpu, the two lists {(whole[1] - alone[1]) * 1e3:.1f} ms cpu")


if __name__ == "__main__":
    main()
