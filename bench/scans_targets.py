"""difrak_scans against what users reach for, each figure checked against its target.

Every row times two contenders on the same generated input (median of --runs runs after a
warm-up, the two timed in turns, in this process) and prints the ratio and whether the target holds. Inputs are
generated here, seeded, under bench/out/ (the generators are the suite's, in suite.py).

    ./run bench
    python bench/scans_targets.py [--runs 7] [--quick]
"""

from __future__ import annotations

import argparse
import io
import os
import random
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
import zipfile
from collections.abc import Callable
from pathlib import Path

import numpy as np

import difrak_scans
import suite

sys.path.insert(0, str(suite.HERE.parent / "tests" / "python"))
import generated_files  # noqa: E402  (the tests' generators, beside the suite's)

OUT = suite.OUT


def median(run: Callable[[], object], runs: int) -> float:
    run()
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        run()
        times.append(time.perf_counter() - t0)
    return sorted(times)[len(times) // 2]


def race(runs: int, ours: Callable[[], object], theirs: Callable[[], object]) -> tuple[float, float]:
    """The medians of both contenders, timed in turns (ours, theirs, theirs, ours, ...) after a
    warm-up each: on a shared machine the speed drifts within seconds, and timing one contender's
    runs all before the other's would charge the drift to one of them."""
    ours()
    theirs()
    times: tuple[list[float], list[float]] = ([], [])
    for round_ in range(runs):
        order = ((0, ours), (1, theirs)) if round_ % 2 == 0 else ((1, theirs), (0, ours))
        for index, run in order:
            t0 = time.perf_counter()
            run()
            times[index].append(time.perf_counter() - t0)
    return tuple(sorted(t)[len(t) // 2] for t in times)  # type: ignore[return-value]


class Report:
    def __init__(self) -> None:
        self.rows: list[tuple[str, str, bool]] = []
        self.figures: list[tuple[str, str]] = []

    def ratio(self, name: str, ours: float, theirs: float, at_least: float, theirs_name: str) -> None:
        """A target of the form: ours is at least `at_least` times faster than theirs."""
        speedup = theirs / ours
        holds = speedup >= at_least
        figure = (
            f"{ours * 1e3:9.2f} ms vs {theirs_name} {theirs * 1e3:9.2f} ms: "
            f"{speedup:5.2f}x (target >= {at_least:.3g}x)"
        )
        self.add(name, figure, holds)

    def add(self, name: str, figure: str, holds: bool) -> None:
        self.rows.append((name, figure, holds))
        print(f"{'holds ' if holds else 'MISSED'}  {name:<46} {figure}", flush=True)

    def figure(self, name: str, figure: str) -> None:
        """A figure with no peer to hold it against: printed and kept in targets.md, not counted."""
        self.figures.append((name, figure))
        print(f"{'  --  '}  {name:<46} {figure}", flush=True)


def scans_read(path: Path) -> Callable[[], object]:
    return lambda: difrak_scans.read(path)


def column_targets(report: Report, runs: int, n: int) -> None:
    for fmt, delimiter in (("xy", None), ("csv", ",")):
        path = suite.input_file(fmt, n)
        ours, loadtxt = race(runs, scans_read(path), lambda: np.loadtxt(path, delimiter=delimiter, comments="#", skiprows=1 if fmt == "csv" else 0))
        report.ratio(f"{fmt} {n:,} rows vs numpy.loadtxt", ours, loadtxt, 3.0, "loadtxt")
        if suite.pd is not None:
            ours, pandas = race(runs, scans_read(path), lambda: suite.pandas_csv(r"\s+" if fmt == "xy" else ",")(path))
            report.ratio(f"{fmt} {n:,} rows vs pandas (C engine)", ours, pandas, 1.0, "pandas")
        if suite.pl is not None:
            ours, polars = race(runs, scans_read(path), lambda: polars_columns(path, fmt))
            report.ratio(f"{fmt} {n:,} rows vs polars (all cores)", ours, polars, 1.0, "polars")
        if suite.pa_csv is not None:
            ours, arrow = race(runs, scans_read(path), lambda: pyarrow_columns(path, fmt))
            report.ratio(f"{fmt} {n:,} rows vs pyarrow (all cores)", ours, arrow, 1.0, "pyarrow")


def polars_columns(path: Path, fmt: str) -> object:
    """Two float columns, as polars reads them: the csv with its header, the xy file by its one
    blank between the columns, under a comment line."""
    if fmt == "csv":
        return suite.polars_csv(path)
    return suite.pl.read_csv(path, separator=" ", has_header=False, comment_prefix="#")


def pyarrow_columns(path: Path, fmt: str) -> object:
    if fmt == "csv":
        return suite.pyarrow_csv(path)
    return suite.pa_csv.read_csv(
        path,
        read_options=suite.pa_csv.ReadOptions(skip_rows=1, column_names=["x", "y"]),
        parse_options=suite.pa_csv.ParseOptions(delimiter=" "),
    )


def xrdml_target(report: Report, runs: int, n: int) -> None:
    path = suite.input_file("xrdml", n)
    ours, etree = race(runs, scans_read(path), lambda: suite.etree_float(path))
    report.ratio(f"xrdml {n:,} points vs ElementTree + float", ours, etree, 10.0, "etree")
    if suite.lxml_etree is not None:
        ours, lxml = race(runs, scans_read(path), lambda: suite.lxml_fromstring(path))
        report.ratio(f"xrdml {n:,} points vs lxml + float", ours, lxml, 3.0, "lxml")


def make_xrdml_scans(scans: int, points: int) -> bytes:
    """A map as a diffractometer writes it: each scan on 2θ from start to end, ω stepping."""
    y = suite.counts(scans * points, 7)
    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<xrdMeasurements xmlns="http://www.xrdml.com/XRDMeasurement/2.1">\n'
        ' <xrdMeasurement measurementType="Area measurement" status="Completed">\n'
        '  <usedWavelength intended="K-Alpha 1"><kAlpha1 unit="Angstrom">1.5405980</kAlpha1></usedWavelength>\n'
    ]
    for i in range(scans):
        counts = " ".join(map(str, y[i * points:(i + 1) * points]))
        parts.append(
            '  <scan appendNumber="0" mode="Continuous" scanAxis="2Theta" status="Completed">\n'
            f"   <header><startTimeStamp>2024-01-01T00:{i // 60 % 60:02d}:{i % 60:02d}Z</startTimeStamp></header>\n"
            "   <dataPoints>\n"
            '    <positions axis="2Theta" unit="deg"><startPosition>60.0</startPosition><endPosition>70.0</endPosition></positions>\n'
            f'    <positions axis="Omega" unit="deg"><commonPosition>{30 + i * 0.005:.4f}</commonPosition></positions>\n'
            '    <positions axis="Phi" unit="deg"><commonPosition>0.00</commonPosition></positions>\n'
            '    <commonCountingTime unit="seconds">0.5</commonCountingTime>\n'
            f'    <counts unit="counts">{counts}</counts>\n'
            "   </dataPoints>\n"
            "  </scan>\n"
        )
    parts.append(" </xrdMeasurement>\n</xrdMeasurements>\n")
    return "".join(parts).encode()


def etree_all_scans(path: Path) -> list[tuple[list[float], list[float]]]:
    """Every scan's 2θ (evenly spaced from start to end) and counts, by ElementTree and float()."""
    root = ET.parse(path).getroot()
    out = []
    for scan in root.iter():
        if suite.local(scan.tag) != "scan":
            continue
        start = end = None
        y: list[float] = []
        for element in scan.iter():
            name = suite.local(element.tag)
            if name == "positions" and element.get("axis") == "2Theta":
                for child in element:
                    if suite.local(child.tag) == "startPosition":
                        start = float(child.text)  # type: ignore[arg-type]
                    elif suite.local(child.tag) == "endPosition":
                        end = float(child.text)  # type: ignore[arg-type]
            elif name in ("intensities", "counts"):
                y = [float(v) for v in element.text.split()]  # type: ignore[union-attr]
        step = (end - start) / (len(y) - 1)  # type: ignore[operator]
        out.append(([start + step * i for i in range(len(y))], y))  # type: ignore[operator]
    return out


def xrdml_scans_target(report: Report, runs: int, scans: int, points: int) -> None:
    path = OUT / f"map-{scans}x{points}.xrdml"
    if not path.exists():
        OUT.mkdir(parents=True, exist_ok=True)
        path.write_bytes(make_xrdml_scans(scans, points))
    ours, etree = race(runs, scans_read(path), lambda: etree_all_scans(path))
    report.ratio(f"xrdml {scans} scans x {points:,} points vs ElementTree + float", ours, etree, 10.0, "etree")


def make_rasx_profiles(profiles: int, rows: int) -> bytes:
    """A map as SmartLab writes it: per folder a profile and its conditions (about 38 kB with
    the instrument's RAS header copy), ω stepping from profile to profile."""
    axes = "".join(
        f'    <Axis Name="Axis{k}" Unit="deg" Offset="0" Position="{k}.0000" State="Fixed" Resolution="0.0001" />\n'
        for k in range(90)
    )
    pairs = "".join(
        f"    <Pair><string>*MEAS_COND_AXIS_NAME-{k}</string><string>Axis{k}</string></Pair>\n" for k in range(900)
    )
    buffer = io.BytesIO()
    y = suite.counts(profiles * rows, 8)
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for n in range(profiles):
            profile = "\ufeff" + "".join(
                f"{36.544 + 0.02 * i:.4f}\t{y[n * rows + i]}\t1\r\n" for i in range(rows)
            )
            conditions = (
                '\ufeff<?xml version="1.0" encoding="utf-8"?>\n<MeasurementConditions>\n'
                "  <GeneralInformation><Operator>Administrator</Operator><SampleName /><SystemName>SmartLab</SystemName></GeneralInformation>\n"
                "  <HWConfigurations><XrayGenerator><TargetName>Cu</TargetName><Voltage>45</Voltage><VoltageUnit>kV</VoltageUnit>"
                "<WavelengthKalpha1>1.540593</WavelengthKalpha1><WavelengthKalpha2>1.544414</WavelengthKalpha2></XrayGenerator></HWConfigurations>\n"
                f'  <Axes>\n    <Axis Name="Omega" Unit="deg" Offset="0" Position="{17.702 + 0.01 * n:.4f}" State="Fixed" />\n{axes}  </Axes>\n'
                "  <ScanInformation><AxisName>TwoTheta</AxisName><Mode>STEP</Mode><Start>36.5440</Start><Stop>42.5440</Stop>"
                f"<Step>0.0200</Step><Speed>1.20</Speed><SpeedUnit>sec</SpeedUnit><PositionUnit>deg</PositionUnit><DataCount>{rows}</DataCount></ScanInformation>\n"
                f"  <RASHeader>\n{pairs}  </RASHeader>\n</MeasurementConditions>\n"
            )
            archive.writestr(f"Data{n}/Profile{n}.txt", profile.encode())
            archive.writestr(f"Data{n}/MesurementConditions{n}.xml", conditions.encode())
        archive.writestr("root.xml", '<?xml version="1.0" encoding="utf-8"?>\n<Root Version="1.1.0.0" />\n')
    return buffer.getvalue()


def zipfile_loadtxt_profiles(path: Path) -> list[np.ndarray]:
    """Every DataN/ProfileN.txt of an archive, one numpy.loadtxt each."""
    with zipfile.ZipFile(path) as archive:
        names = [n for n in archive.namelist() if n.startswith("Data") and "/Profile" in n and n.endswith(".txt")]
        return [np.loadtxt(io.StringIO(archive.read(n).decode("utf-8-sig"))) for n in names]


def zipfile_loadtxt_etree(path: Path) -> list[tuple[np.ndarray, ET.Element]]:
    """The same with each profile's conditions parsed by ElementTree: the information we return."""
    with zipfile.ZipFile(path) as archive:
        out = []
        for name in archive.namelist():
            if name.startswith("Data") and "/Profile" in name and name.endswith(".txt"):
                rows = np.loadtxt(io.StringIO(archive.read(name).decode("utf-8-sig")))
                folder, number = name.split("/")[0], name.rsplit("Profile", 1)[1][:-4]
                conditions = ET.fromstring(archive.read(f"{folder}/MesurementConditions{number}.xml"))
                out.append((rows, conditions))
        return out


def rasx_profiles_targets(report: Report, runs: int) -> None:
    paths = []
    generated = OUT / "map-401x301.rasx"
    if not generated.exists():
        OUT.mkdir(parents=True, exist_ok=True)
        generated.write_bytes(make_rasx_profiles(401, 301))
    paths.append(("generated", generated))
    real_dir = Path(os.environ.get("DIFRAK_REAL_DATA") or suite.HERE.parent.parent / "shared" / "data" / "real")
    real = real_dir / "rasx" / "nomad_RSM_111_sdd350_401profiles.rasx"
    if real.exists():
        paths.append(("real", real))
    for label, path in paths:
        ours, theirs = race(runs, scans_read(path), lambda: zipfile_loadtxt_profiles(path))
        report.ratio(f"rasx 401 profiles ({label}) vs zipfile + loadtxt", ours, theirs, 2.0, "zipfile")
        ours, both = race(runs, scans_read(path), lambda: zipfile_loadtxt_etree(path))
        report.ratio(f"rasx 401 profiles ({label}) vs the same + etree", ours, both, 2.0, "zip+etree")


def rasx_target(report: Report, runs: int, n: int) -> None:
    path = suite.input_file("rasx", n)
    ours, theirs = race(runs, scans_read(path), lambda: suite.zipfile_loadtxt(path))
    report.ratio(f"rasx {n:,} rows vs zipfile + loadtxt", ours, theirs, 3.0, "zipfile")


def bruker_raw_file(n: int) -> tuple[Path, int]:
    """A version 3 Bruker RAW file of one range of n float32 intensities, and where they start."""
    offset = 712 + 304
    path = OUT / f"bruker-v3-{n}.raw"
    if not path.exists():
        OUT.mkdir(parents=True, exist_ok=True)
        head = bytearray(offset)
        head[0:7] = b"RAW1.01"
        struct.pack_into("<II", head, 8, 1, 1)
        struct.pack_into("<II", head, 712, 304, n)
        struct.pack_into("<d", head, 712 + 16, 5.0)
        struct.pack_into("<d", head, 712 + 176, 1e-5)
        struct.pack_into("<I", head, 712 + 252, 4)
        y = np.floor(np.random.default_rng(3).uniform(0, 50000, n)).astype("<f4")
        path.write_bytes(bytes(head) + y.tobytes())
    return path, offset


def stoe_raw_file(n: int) -> Path:
    """A STOE raw file of n uint32 counts (at most 65,535: its point count has 16 bits)."""
    path = OUT / f"stoe-{n}.raw"
    if not path.exists():
        OUT.mkdir(parents=True, exist_ok=True)
        data_blocks = (4 * n + 511) // 512
        file_blocks = 5 + data_blocks
        data = bytearray(file_blocks * 512)
        data[0:14] = b"RAW_1.06Powdat"
        struct.pack_into("<HH", data, 0x1DA, data_blocks, file_blocks)
        struct.pack_into("<H", data, 0x822, n)
        struct.pack_into("<fff", data, 0x82C, 10.0, 0.0, 10.0 + 0.001 * (n - 1))
        struct.pack_into("<f", data, 0x83C, 0.001)
        counts = np.random.default_rng(4).integers(0, 100000, n).astype("<u4")
        data[0xA00 : 0xA00 + 4 * n] = counts.tobytes()
        path.write_bytes(bytes(data))
    return path


def numpy_bruker_raw(path: Path, offset: int, start: float, step: float) -> tuple[np.ndarray, np.ndarray]:
    """What a read gives, by numpy: the intensities as float64 and the evenly spaced x."""
    y = np.fromfile(path, dtype="<f4", offset=offset).astype(np.float64)
    return start + step * np.arange(len(y)), y


def binary_targets(report: Report, runs: int, n: int) -> None:
    path, offset = bruker_raw_file(n)
    # The peer does the same work: fromfile alone, without x, is a floor that does less.
    ours, numpy = race(runs, scans_read(path), lambda: numpy_bruker_raw(path, offset, 5.0, 1e-5))
    report.ratio(f"bruker_raw {n:,} points vs numpy (y and x)", ours, numpy, 1 / 1.1, "numpy")
    floor = median(lambda: np.fromfile(path, dtype="<f4", offset=offset).astype(np.float64), runs)
    report.figure(f"bruker_raw {n:,}: fromfile + astype alone", f"{floor * 1e3:9.2f} ms (no x: a floor, not a peer)")
    stoe = stoe_raw_file(65_535)
    seconds = median(scans_read(stoe), max(runs, 20))
    megabytes = stoe.stat().st_size / 1e6
    bruker_rate = path.stat().st_size / 1e6 / ours
    report.add(
        "stoe_raw 65,535 counts (its largest)",
        f"{seconds * 1e3:9.3f} ms, {megabytes / seconds:6.0f} MB/s (bruker_raw: {bruker_rate:.0f} MB/s)",
        True,
    )


def nexus_file(patterns: int, bins: int) -> Path:
    """A temperature series as an azimuthal integration writes it (NXazint1d): float32
    intensities (patterns x bins) on one radial axis, a temperature per pattern."""
    import h5py

    path = OUT / f"azint-{patterns}x{bins}.h5"
    if not path.exists():
        OUT.mkdir(parents=True, exist_ok=True)
        rng = np.random.default_rng(5)
        with h5py.File(path, "w") as f:
            entry = f.create_group("entry")
            entry.attrs.update(NX_class="NXentry", default="data")
            entry["definition"] = "NXazint1d"
            data = entry.create_group("data")
            data.attrs.update(NX_class="NXdata", signal="I", axes=[".", "radial_axis"])
            data["I"] = rng.uniform(0, 6000, (patterns, bins)).astype(np.float32)
            data["radial_axis"] = np.linspace(0.01, 31, bins)
            data["radial_axis"].attrs.update(units="degrees", long_name="2theta")
            sample = entry.create_group("sample")
            sample.attrs["NX_class"] = "NXsample"
            sample["temperature"] = np.linspace(293, 160, patterns)
            sample["temperature"].attrs["units"] = "K"
    return path


def h5py_rows(path: Path) -> list[tuple[np.ndarray, np.ndarray]]:
    """The same arrays by h5py: each pattern as float64 beside its own copy of the axis."""
    import h5py

    with h5py.File(path, "r") as f:
        intensities = f["entry/data/I"][()].astype(np.float64)
        x = f["entry/data/radial_axis"][()]
    return [(x.copy(), row) for row in intensities]


def nexus_target(report: Report, runs: int) -> None:
    try:
        import h5py  # noqa: F401
    except ImportError:
        report.add("nexus 1000 x 2000 (NXazint1d)", "h5py is not installed", False)
        return
    path = nexus_file(1000, 2000)
    megabytes = path.stat().st_size / 1e6
    ours, theirs = race(runs, scans_read(path), lambda: h5py_rows(path))
    report.add(
        "nexus 1000 x 2000 float32 (NXazint1d)",
        f"{ours * 1e3:9.2f} ms, {megabytes / ours:6.0f} MB/s (h5py + float64 rows: {megabytes / theirs:.0f} MB/s)",
        True,
    )
    # Both hand back each pattern as float64 beside its axis; h5py's one read of the block is the
    # floor the per-scan arrays cost against.
    report.ratio("nexus 1000 x 2000 vs h5py + float64 rows", ours, theirs, 0.5, "h5py")


def gsas_target(report: Report, runs: int, n: int) -> None:
    # The suite's STD file: difrak reads every number as an intensity, the same work here.
    path = suite.input_file("gsas", n)
    ours, theirs = race(runs, scans_read(path), lambda: suite.difrak_read_only(path))
    report.ratio(f"gsas STD {n:,} values vs difrak.read (no lists)", ours, theirs, 1.0, "difrak")


def generated(fmt: str, extension: str, n: int, seed: int = 11) -> Path:
    """A file of n points by the tests' generator of that name (tests/python/generated_files.py)."""
    write = getattr(generated_files, fmt)
    path = OUT / f"generated-{fmt}-{n}.{extension}"
    if not path.exists():
        OUT.mkdir(parents=True, exist_ok=True)
        path.write_bytes(write(random.Random(seed), n))
    return path


def gemmi_pdcif(path: Path) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """A pdCIF scan by gemmi's CIF reader: the intensities and weights of the loop as floats
    (as_number drops an uncertainty in parentheses) and x from the block's 2θ range."""
    import gemmi

    block = gemmi.cif.read_file(str(path)).sole_block()
    y = np.array([gemmi.cif.as_number(v) for v in block.find_values("_pd_meas_intensity_total")])
    w = np.array([gemmi.cif.as_number(v) for v in block.find_values("_pd_proc_ls_weight")])
    start = gemmi.cif.as_number(block.find_value("_pd_meas_2theta_range_min"))
    step = gemmi.cif.as_number(block.find_value("_pd_meas_2theta_range_inc"))
    return start + step * np.arange(len(y)), y, w


def pdcif_target(report: Report, runs: int, n: int) -> None:
    try:
        import gemmi  # noqa: F401
    except ImportError:
        report.add(f"pdcif {n:,} points vs gemmi", "gemmi is not installed", False)
        return
    path = generated("pdcif", "cif", n)
    ours, theirs = race(max(1, runs // 2), scans_read(path), lambda: gemmi_pdcif(path))
    report.ratio(f"pdcif {n:,} points vs gemmi + as_number", ours, theirs, 1.0, "gemmi")


# Formats no Python library reads, as MB/s beside xy's rate on the same machine: the tests'
# generator of each, the extension of its files and the most points it holds (FullProf's D1B
# layout gives the count four columns).
UNPEERED = {
    "fullprof": ("dat", 9_999),
    "chi": ("chi", None),
    "uxd": ("uxd", None),
    "ras": ("ras", None),
    "cpi": ("cpi", None),
    "dbws": ("rit", None),
    "xfit_xdd": ("xdd", None),
    "jade_mdi": ("mdi", None),
    "philips_udf": ("udf", None),
    "rigaku_dat": ("dat", None),
    "philips_rd": ("rd", None),
}


def unpeered_figures(report: Report, runs: int, n: int) -> None:
    xy = suite.input_file("xy", n)
    xy_rate = xy.stat().st_size / 1e6 / median(scans_read(xy), runs)
    for fmt, (extension, most) in UNPEERED.items():
        points = min(n, most) if most else n
        path = generated(fmt, extension, points)
        seconds = median(scans_read(path), max(runs, 20) if points < n else runs)
        megabytes = path.stat().st_size / 1e6
        report.figure(
            f"{fmt} {points:,} points (no Python peer)",
            f"{seconds * 1e3:9.2f} ms, {megabytes / seconds:6.0f} MB/s (xy: {xy_rate:.0f} MB/s)",
        )


def small_files(count: int, points: int) -> list[Path]:
    folder = OUT / f"small-{count}x{points}"
    if not folder.is_dir():
        folder.mkdir(parents=True)
        text = suite.make_xy(points)
        for index in range(count):
            (folder / f"scan{index:05d}.xy").write_bytes(text)
    return sorted(folder.iterdir())


def small_file_targets(report: Report, runs: int) -> None:
    paths = small_files(1000, 2000)
    one_by_one = lambda: [difrak_scans.read(p) for p in paths]  # noqa: E731
    ours, loadtxt = race(runs, one_by_one, lambda: [np.loadtxt(p) for p in paths])
    report.ratio("1000 files of 2,000 points, one by one, vs loadtxt", ours, loadtxt, 5.0, "loadtxt")
    pooled, ours = race(runs, lambda: list(difrak_scans.read_many(paths, threads=2)), one_by_one)
    report.ratio("read_many on 2 threads vs one by one", pooled, ours, 1.7, "one by one")
    tiny = OUT / "tiny.xy"
    tiny.write_bytes(b"1 2\n")
    calls = 20000
    t0 = time.perf_counter()
    for _ in range(calls):
        difrak_scans.read(tiny)
    per_call = (time.perf_counter() - t0) / calls
    report.add("fixed cost of one call (open, detect, return)", f"{per_call * 1e6:7.1f} us", True)


def memory_target(report: Report, n: int) -> None:
    path = suite.input_file("xy", n)
    peak_memory(report, path, f"peak memory of an xy read, {n:,} rows")


def rasx_memory_targets(report: Report, n: int) -> None:
    """Profiles stream from the archive: the peak stays near the arrays returned, far below the
    inflated profiles (about 24 bytes a row)."""
    peak_memory(report, suite.input_file("rasx", n), f"peak memory of a rasx read, {n:,} rows")
    generated = OUT / "map-401x301.rasx"
    if generated.exists():
        peak_memory(report, generated, "peak memory of a rasx read, 401 profiles")


def peak_memory(report: Report, path: Path, name: str) -> None:
    code = (
        "import difrak_scans\n"
        "def status(key):\n"
        "    for line in open('/proc/self/status'):\n"
        "        if line.startswith(key):\n"
        "            return int(line.split()[1]) / 1024\n"
        "open('/proc/self/clear_refs', 'w').write('5')\n"
        "base = status('VmRSS:')\n"
        f"m = difrak_scans.read({str(path)!r})\n"
        "arrays = sum(a.nbytes for s in m for a in (s.x, s.y, s.e) if a is not None) / 2**20\n"
        "print(status('VmHWM:') - base, arrays)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True)
    peak, arrays = (float(v) for v in out.stdout.split())
    report.add(
        name,
        f"{peak:6.1f} MB for {arrays:.1f} MB of arrays (target <= arrays + 16 MB)",
        peak <= arrays + 16,
    )


def writer_target(report: Report, runs: int, n: int) -> None:
    """xye of n points (2θ on a 0.01° grid, counts, √counts) to a file, against numpy.savetxt of
    the same three columns."""
    rng = np.random.default_rng(9)
    x = np.round(5.0 + 0.01 * np.arange(n), 2)
    y = np.floor(rng.uniform(0, 50000, n))
    scan = difrak_scans.Scan(x, y, np.sqrt(y), "2theta", "deg", {"wavelength": 1.540598})
    OUT.mkdir(parents=True, exist_ok=True)
    ours_path, savetxt_path = OUT / "written.xye", OUT / "savetxt.xye"
    columns = np.column_stack([x, y, scan.e])
    ours, theirs = race(max(1, runs // 2), lambda: difrak_scans.write(ours_path, scan), lambda: np.savetxt(savetxt_path, columns))
    report.ratio(f"xye writing {n:,} points vs numpy.savetxt", ours, theirs, 5.0, "savetxt")
    if suite.pd is not None:
        # The csv writer against pandas writing the same columns under the same names.
        csv_path, pandas_path = OUT / "written.csv", OUT / "pandas.csv"
        frame = suite.pd.DataFrame({"2theta (deg)": x, "y": y, "e": scan.e})
        ours, theirs = race(max(1, runs // 2), lambda: difrak_scans.write(csv_path, scan), lambda: frame.to_csv(pandas_path, index=False))
        report.ratio(f"csv writing {n:,} points vs pandas to_csv", ours, theirs, 1.0, "to_csv")


GROUPS = ("columns", "xrdml", "rasx", "gsas", "binary", "nexus", "pdcif", "text", "small", "memory", "writers")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--quick", action="store_true", help="10^5 points instead of 10^6")
    parser.add_argument("--only", nargs="+", choices=GROUPS, help="these groups of targets alone")
    args = parser.parse_args()
    n = 100_000 if args.quick else 1_000_000
    print(f"difrak_scans targets, {os.cpu_count()} CPUs, {suite.cpu_model()}, medians of {args.runs}")
    report = Report()
    groups = args.only or GROUPS
    if "columns" in groups:
        column_targets(report, args.runs, n)
    if "xrdml" in groups:
        xrdml_target(report, args.runs, n)
        xrdml_scans_target(report, args.runs, 400, 2_500)
    if "rasx" in groups:
        rasx_target(report, args.runs, n)
        rasx_profiles_targets(report, args.runs)
    if "binary" in groups:
        binary_targets(report, args.runs, 5 * n)
    if "gsas" in groups:
        gsas_target(report, args.runs, n)
    if "nexus" in groups:
        nexus_target(report, args.runs)
    if "pdcif" in groups:
        pdcif_target(report, args.runs, n)
    if "text" in groups:
        unpeered_figures(report, args.runs, n)
    if "small" in groups:
        small_file_targets(report, args.runs)
    if "memory" in groups:
        memory_target(report, n)
        rasx_memory_targets(report, n)
    if "writers" in groups:
        writer_target(report, args.runs, n)
    missed = [name for name, _, holds in report.rows if not holds]
    summary = f"{len(report.rows) - len(missed)} of {len(report.rows)} targets hold"
    print(f"\n{summary}")
    if args.only is None and not args.quick:
        write_results(report, args.runs, summary)


# Where the time of a target goes, from counts that do not move with the machine's load, and what
# would close it; written under targets.md's table for each of these targets that is missed.
MISSED_NOTES = {
    "1000 files of 2,000 points": (
        "callgrind over bench/small_files_bench (1000 files of 2,000 rows in this shape, "
        "read_measurement one by one): 275M instructions, 138 a row with each file's detection "
        "(the row loop 124: byte classes found once for 64 bytes, both fields' digits converted "
        "together). A file of up to 1 MiB is read with four system calls (open, size, read, close), "
        "each several microseconds on a virtual machine. What is left is the fresh memory of each "
        "read's arrays: about 9 page faults a file, at about 4 us each on this machine."
    ),
    "read_many on 2 threads": (
        "each batch of 16 files is read in one native call that lets go of the interpreter lock "
        "once, and no file is stat'ed on the main thread. In a fresh process read_many on 2 threads "
        "takes 36 ms where one by one takes 60 (1.7x; a 10^6-row read first, then the 1000 files "
        "kept, three runs); in the quiet runs of this table, whose process has read the rows above, "
        "one by one took 47-91 ms and the threads gained 1.19-1.42x. The native reading scales "
        "(two threads over the files' bytes, results dropped: 2.0x), but kept arrays are fresh "
        "memory (8.7 page faults a file; two processes scale 2.2x, two threads of one process "
        "1.4-1.6x in the same minute): the faults of one address space "
        "and the allocator's per-thread heaps growing and shrinking (2,276 mprotect and 554 madvise "
        "calls over five read_many runs) serialise what the cores could do side by side. What would "
        "close it: arrays taken from memory already faulted in (reused buffers of dropped scans), "
        "or a pool of processes for batches."
    ),
    "rasx 401 profiles": (
        "callgrind over one read: 414M instructions on one thread before this step, 383M now "
        "(conditions entries inflated in pieces and left where the walk stops, each Axis kept as "
        "name, unit and position); the profiles and their conditions are now read on 2 threads "
        "through positioned reads of the archive, 198M on the busier thread (real map) and 186M "
        "(generated). What the busier thread still spends: ISA-L's set-up of each of the 802 small "
        "entries (about 107K instructions an entry, 85M in all, whatever is inflated after it) and "
        "the Axes section's attributes (about 65M). What would close it: an inflater whose set-up "
        "costs less on entries of a few KB, and the Axes walked at a few instructions a byte."
    ),
    "nexus 1000 x 2000 vs h5py": (
        "NeXus files are now read by our own HDF5 reader (the HDF5 library could not be made safe on "
        "damaged files). callgrind over three reads of this file: 1003M instructions before the "
        "element types were widened in tight loops, 696M after; what is left is memory traffic: the "
        "block read (8 MB), widened to doubles (16 MB, zero-filled first), then copied row by row "
        "into 1000 scans, and the axis (2,000 values) copied into each scan (16 MB). h5py hands "
        "back one 2-D array. What would close it: widening straight into the scans' rows, and one "
        "shared x for a series instead of a copy per scan."
    ),
    "bruker_raw 5,000,000 points": (
        "the verdict changes from run to run: ours reads in 16-21 ms (medians of nine reads in five"
        " of six processes), but some runs catch a burst of reads at 45-384 ms (the sixth: median"
        " 45.9 ms), where numpy stays at 37-41 ms. Minor page faults a read are alike (1,136 ours, 1,224 numpy's), so it is not the"
        " fresh pages of the 80 MB of arrays. What makes the bursts is not known yet: the next step is"
        " a C++ driver timing the reading alone, to tell the reader's time from the machine's."
    ),
}


def write_results(report: Report, runs: int, summary: str) -> None:
    """bench/targets.md: the figures of a full run, beside the suite's results.md."""
    stamp = time.strftime("%Y-%m-%d %H:%M")
    lines = [
        "# difrak_scans against its targets",
        "",
        f"- Machine: {suite.cpu_model()}, {os.cpu_count()} CPUs, Python {sys.version.split()[0]}.",
        f"- Run: {stamp}; median of {runs} runs after one warm-up, the two contenders of a row timed in turns, in this process.",
        f"- {summary}.",
        "",
        "| target | figure | holds |",
        "|---|---|---|",
    ]
    lines += [f"| {name} | {' '.join(figure.split())} | {'yes' if holds else '**no**'} |" for name, figure, holds in report.rows]
    missed = [(name, note) for name, _, holds in report.rows if not holds
              for start, note in MISSED_NOTES.items() if name.startswith(start)]
    if missed:
        lines += ["", "Where the time of a missed target goes:", ""]
        lines += [f"- {name}: {note}" for name, note in missed]
    if report.figures:
        lines += ["", "Figures with no peer to hold them against:", "", "| reading | figure |", "|---|---|"]
        lines += [f"| {name} | {' '.join(figure.split())} |" for name, figure in report.figures]
    (Path(__file__).resolve().parent / "targets.md").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
