"""Writes one small sample file per supported format into examples/data, and a map.

Every sample holds the same pattern: silicon powder measured with copper Kα radiation, as a
laboratory diffractometer records it. The reflections are where silicon has them: Bragg's law
for its cubic cell (a = 5.431020 Å) at Cu Kα1 (1.540598 Å) and Kα2 (1.544426 Å, half as strong),
so every peak is a doublet that splits as 2θ grows. Their heights come from the diamond
structure's structure factor with silicon's scattering factor, the multiplicity, the
Lorentz-polarisation factor and thermal motion; their widths widen with 2θ (Caglioti). A falling
background and counting noise (Poisson, seeded: the files are the same on every run) complete
it, from 10 to 100 degrees 2θ in steps of 0.02.

sample_map.xrdml is a reciprocal-space map around Si 004 of a strained Si0.8Ge0.2 layer on a
silicon wafer: 2θ scans at 81 ω positions (a high-resolution setup, Kα1 only), which every module
reads (difrak its first scan).

Each format has one writer function that returns the file's name and bytes; adding a format is
one function and one entry in WRITERS. Run it with any Python 3; it needs nothing outside the
standard library.
"""

from __future__ import annotations

import io
import itertools
import math
import random
import struct
import zipfile
from collections.abc import Callable
from pathlib import Path

DATA = Path(__file__).resolve().parent / "data"

START, STEP, POINTS = 10.0, 0.02, 4501  # 10.00 to 100.00 degrees
KA1, KA2, KA2_RATIO = 1.540598, 1.544426, 0.5  # Å, Å, Kα2/Kα1
SI_A = 5.431020  # Å, silicon's cubic cell
# Silicon's X-ray scattering factor as a sum of Gaussians in s = sin θ / λ (a_i, b_i pairs, c)
# and its Debye-Waller factor B (Å²).
SI_FORM = ((6.2915, 2.4386), (3.0353, 32.3337), (1.9891, 0.6785), (1.5410, 81.6937))
SI_FORM_C = 1.1407
SI_B = 0.4632
# Peak widths: FWHM² = U tan²θ + V tanθ + W (degrees²), and the Lorentzian share of the shape.
CAGLIOTI = (0.0050, -0.0020, 0.0030)
ETA = 0.5


def si_form_factor(s: float) -> float:
    return sum(a * math.exp(-b * s * s) for a, b in SI_FORM) + SI_FORM_C


def si_reflections(wavelength: float, two_theta_max: float) -> list[tuple[tuple[int, int, int], float, float]]:
    """(hkl, 2θ in degrees, integrated intensity) of silicon's reflections below two_theta_max.
    The diamond structure allows h, k, l all odd (|F|² = 32 f²) or all even with h+k+l a
    multiple of 4 (|F|² = 64 f²)."""
    found = []
    for h, k, l in itertools.product(range(8), repeat=3):
        if not h >= k >= l or h == 0:
            continue
        odd = h % 2 == k % 2 == l % 2 == 1
        even = h % 2 == k % 2 == l % 2 == 0 and (h + k + l) % 4 == 0
        if not (odd or even):
            continue
        d = SI_A / math.sqrt(h * h + k * k + l * l)
        sine = wavelength / (2 * d)  # Bragg: λ = 2 d sin θ
        if sine >= 1:
            continue
        theta = math.asin(sine)
        if math.degrees(2 * theta) > two_theta_max:
            continue
        s = sine / wavelength
        f = si_form_factor(s)
        structure = (32 if odd else 64) * f * f
        multiplicity = len({perm for signs in itertools.product((1, -1), repeat=3)
                            for perm in itertools.permutations((h * signs[0], k * signs[1], l * signs[2]))})
        lorentz_polarisation = (1 + math.cos(2 * theta) ** 2) / (math.sin(theta) ** 2 * math.cos(theta))
        thermal = math.exp(-2 * SI_B * s * s)
        found.append(((h, k, l), math.degrees(2 * theta), multiplicity * structure * lorentz_polarisation * thermal))
    return sorted(found, key=lambda row: row[1])


def pseudo_voigt(dx: float, fwhm: float) -> float:
    """Unit height at dx = 0."""
    z = dx / (fwhm / 2)
    return ETA / (1 + z * z) + (1 - ETA) * math.exp(-math.log(2) * z * z)


def poisson(rng: random.Random, mean: float) -> int:
    if mean > 50:
        return max(0, round(rng.gauss(mean, math.sqrt(mean))))
    limit, k, product = math.exp(-mean), 0, rng.random()
    while product > limit:
        k += 1
        product *= rng.random()
    return k


def sample_pattern() -> tuple[list[float], list[float], list[float]]:
    """Positions, counts and their standard uncertainties (the square root of the counts)."""
    noise = random.Random(20240611)
    end = START + STEP * (POINTS - 1)
    peaks = []  # (2θ, height, FWHM): each reflection at Kα1 and at Kα2
    strongest = max(i for _, _, i in si_reflections(KA1, end + 1))
    for wavelength, share in ((KA1, 1.0), (KA2, KA2_RATIO)):
        for _, centre, intensity in si_reflections(wavelength, end + 1):
            tangent = math.tan(math.radians(centre / 2))
            u, v, w = CAGLIOTI
            fwhm = math.sqrt(u * tangent * tangent + v * tangent + w)
            # A peak's area is its intensity: its height falls as its width grows.
            peaks.append((centre, 12000.0 * share * intensity / strongest * 0.05 / fwhm, fwhm))
    x, y, e = [], [], []
    for i in range(POINTS):
        angle = START + STEP * i
        mean = 45.0 + 260.0 * math.exp(-(angle - START) / 9.0)
        for centre, height, fwhm in peaks:
            if abs(angle - centre) < 40 * fwhm:
                mean += height * pseudo_voigt(angle - centre, fwhm)
        counts = float(poisson(noise, mean))
        x.append(round(angle, 4))
        y.append(counts)
        e.append(round(math.sqrt(max(counts, 1.0)), 4))
    return x, y, e


def write_xy() -> tuple[str, bytes]:
    x, y, _ = sample_pattern()
    lines = ["# sample: silicon powder", f"# wavelength: {KA1}", "# y_unit: counts", "# 2theta (deg) intensity",
             *(f"{a:.4f} {b:.0f}" for a, b in zip(x, y))]
    return "sample.xy", ("\n".join(lines) + "\n").encode()


def write_xye() -> tuple[str, bytes]:
    x, y, e = sample_pattern()
    lines = ["# sample: silicon powder", f"# wavelength: {KA1}", "# y_unit: counts", "# 2theta (deg) intensity esd",
             *(f"{a:.4f} {b:.0f} {c:.4f}" for a, b, c in zip(x, y, e))]
    return "sample.xye", ("\n".join(lines) + "\n").encode()


def write_csv() -> tuple[str, bytes]:
    x, y, _ = sample_pattern()
    lines = [f"# wavelength: {KA1}", "2theta (deg),intensity", *(f"{a:.4f},{b:.0f}" for a, b in zip(x, y))]
    return "sample.csv", ("\r\n".join(lines) + "\r\n").encode()


def write_xrdml() -> tuple[str, bytes]:
    # An XRDML scan keeps only the first and last 2-theta position; the reader spreads the
    # points evenly between them, which gives back the positions of sample_pattern().
    x, y, _ = sample_pattern()
    counts = " ".join(f"{v:.0f}" for v in y)
    text = f"""<?xml version="1.0" encoding="UTF-8"?>
<xrdMeasurements xmlns="http://www.xrdml.com/XRDMeasurement/1.5" status="Completed">
	<comment>
		<entry>difrak sample: silicon powder, Cu K-alpha</entry>
	</comment>
	<sample type="To be analyzed">
		<id>Si</id>
		<name>silicon powder</name>
	</sample>
	<xrdMeasurement measurementType="Scan" status="Completed" sampleMode="Reflection">
		<usedWavelength intended="K-Alpha 1">
			<kAlpha1 unit="Angstrom">1.5405980</kAlpha1>
			<kAlpha2 unit="Angstrom">1.5444260</kAlpha2>
			<ratioKAlpha2KAlpha1>0.5000</ratioKAlpha2KAlpha1>
		</usedWavelength>
		<scan appendNumber="0" mode="Continuous" scanAxis="Gonio" status="Completed">
			<header>
				<startTimeStamp>2024-06-11T10:00:00+02:00</startTimeStamp>
				<endTimeStamp>2024-06-11T10:30:00+02:00</endTimeStamp>
			</header>
			<dataPoints>
				<positions axis="2Theta" unit="deg">
					<startPosition>{x[0]:.4f}</startPosition>
					<endPosition>{x[-1]:.4f}</endPosition>
				</positions>
				<positions axis="Omega" unit="deg">
					<startPosition>{x[0] / 2:.4f}</startPosition>
					<endPosition>{x[-1] / 2:.4f}</endPosition>
				</positions>
				<commonCountingTime unit="seconds">1.00</commonCountingTime>
				<intensities unit="counts">{counts}</intensities>
			</dataPoints>
		</scan>
	</xrdMeasurement>
</xrdMeasurements>
"""
    return "sample.xrdml", text.encode()


def write_rasx() -> tuple[str, bytes]:
    """A ZIP archive laid out like a SmartLab export: Data0/Profile0.txt (a byte-order mark,
    then "angle<TAB>counts<TAB>1" rows with CR LF line ends), a conditions file (the
    misspelling "Mesurement" is the instruments' own: the sample, the tube and the scan's axis,
    range and units) and root.xml. Fixed timestamps keep the
    archive the same byte for byte on every run."""
    x, y, _ = sample_pattern()
    profile = "\ufeff" + "".join(f"{a:.4f}\t{b:.0f}\t1\r\n" for a, b in zip(x, y))
    conditions = (
        '\ufeff<?xml version="1.0" encoding="utf-8"?>\r\n'
        "<MeasurementConditions>\r\n"
        "  <GeneralInformation>\r\n"
        "    <SampleName>silicon powder</SampleName>\r\n"
        "  </GeneralInformation>\r\n"
        "  <HWConfigurations>\r\n"
        "    <XrayGenerator>\r\n"
        "      <TargetName>Cu</TargetName>\r\n"
        "      <WaveType>Ka</WaveType>\r\n"
        f"      <WavelengthKalpha1>{KA1}</WavelengthKalpha1>\r\n"
        f"      <WavelengthKalpha2>{KA2}</WavelengthKalpha2>\r\n"
        "    </XrayGenerator>\r\n"
        "  </HWConfigurations>\r\n"
        "  <ScanInformation>\r\n"
        "    <AxisName>TwoTheta</AxisName>\r\n"
        "    <Mode>STEP</Mode>\r\n"
        f"    <Start>{x[0]:.4f}</Start>\r\n"
        f"    <Stop>{x[-1]:.4f}</Stop>\r\n"
        f"    <Step>{STEP:.4f}</Step>\r\n"
        "    <Speed>1.0000</Speed>\r\n"
        "    <SpeedUnit>sec</SpeedUnit>\r\n"
        "    <PositionUnit>deg</PositionUnit>\r\n"
        "    <IntensityUnit>counts</IntensityUnit>\r\n"
        f"    <DataCount>{len(x)}</DataCount>\r\n"
        "  </ScanInformation>\r\n"
        "</MeasurementConditions>\r\n"
    )
    root = ('\ufeff<?xml version="1.0" encoding="utf-8"?>\r\n'
            '<Root Version="1.0"><Data Index="0" Profile="Data0/Profile0.txt"/></Root>\r\n')
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, text in (("Data0/Profile0.txt", profile),
                           ("Data0/MesurementConditions0.xml", conditions),
                           ("root.xml", root)):
            info = zipfile.ZipInfo(name, date_time=(2024, 6, 11, 12, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, text.encode("utf-8"))
    return "sample.rasx", buffer.getvalue()


def write_bruker_raw() -> tuple[str, bytes]:
    """Bruker RAW version 4, little-endian throughout: a 61-byte file header ("RAW4.00", the date
    at 12, the time at 24), then segments of a type and a length (both 32-bit, the length
    counting these 8 bytes): a variable (10) naming the sample, the tube (30) with its
    wavelengths, and one range (0): a 160-byte header with the scan type at 32, start and step
    (64-bit floats) at 72 and 80, the step count at 88, the time per step (32-bit float) at 92,
    the datum size at 136 and no extra headers, then one 32-bit float count per step."""
    _, y, _ = sample_pattern()
    head = bytearray(61)
    head[0:8] = b"RAW4.00\0"
    head[12:22] = b"06/11/2024"
    head[24:32] = b"10:00:00"
    name = b"silicon"
    variable = bytearray(36)
    struct.pack_into("<II", variable, 0, 10, 36 + len(name))
    variable[12:20] = b"SAMPLEID"
    tube = bytearray(136)
    struct.pack_into("<II", tube, 0, 30, len(tube))
    struct.pack_into("<ddddd", tube, 72, 1.5418, 1.540598, 1.544426, 1.39225, 0.5)
    tube[116:118] = b"Cu"
    rng = bytearray(160)
    struct.pack_into("<I", rng, 0, 0)
    rng[32:46] = b"Locked Coupled"
    struct.pack_into("<ddIf", rng, 72, START, STEP, POINTS, 1.0)
    struct.pack_into("<ff", rng, 100, 40.0, 40.0)
    struct.pack_into("<d", rng, 112, 1.540598)
    struct.pack_into("<II", rng, 136, 4, 0)
    body = bytes(head) + bytes(variable) + name + bytes(tube) + bytes(rng)
    return "sample_bruker.raw", body + struct.pack(f"<{POINTS}f", *y)


def write_gsas_raw() -> tuple[str, bytes]:
    """GSAS text: a title line, a comment with the wavelength, a BANK line whose fields 6 and 7
    give the start and the step in hundredths of a degree, then the counts, ten per 80-column
    record with CR LF line ends."""
    _, y, _ = sample_pattern()
    records = [f"{'difrak sample: silicon powder, Cu K-alpha':<80}", f"{f'# Calibrated wavelength = {KA1}':<80}",
               f"{f'BANK 1 {POINTS} {(POINTS + 9) // 10} CONST {START * 100:.0f} {STEP * 100:.0f} 0 0 STD':<80}"]
    for i in range(0, POINTS, 10):
        records.append(f"{''.join(f'{v:8.0f}' for v in y[i:i + 10]):<80}")
    return "sample_gsas.raw", ("\r\n".join(records) + "\r\n").encode()


# The map: Si 004 of the wafer and of a Si0.8Ge0.2 layer grown on it, strained to the wafer's
# cell in the plane and so stretched along the normal (Vegard's law for its own cell, then the
# elastic response 2·c12/c11 = 0.77).
MAP_OMEGAS, MAP_POINTS = 81, 241
SIGE_A = SI_A + 0.2 * (5.6579 - SI_A)
SIGE_NORMAL = SI_A + (SIGE_A - SI_A) * (1 + 0.77)


def map_scans() -> tuple[list[float], list[float], list[list[int]]]:
    """ω of each scan, the 2θ positions they share and the counts (one list per ω)."""
    noise = random.Random(20240612)
    k = 2 * math.pi / KA1
    wafer_qz = 2 * math.pi * 4 / SI_A
    layer_qz = 2 * math.pi * 4 / SIGE_NORMAL
    centre = math.degrees(math.asin(KA1 * 4 / (2 * SI_A)))  # θ of Si 004
    omegas = [round(centre - 0.8 + 1.6 * i / (MAP_OMEGAS - 1), 4) for i in range(MAP_OMEGAS)]
    two_thetas = [round(2 * centre - 2.6 + 3.4 * i / (MAP_POINTS - 1), 4) for i in range(MAP_POINTS)]
    counts = []
    for omega in omegas:
        row = []
        for two_theta in two_thetas:
            w, out = math.radians(omega), math.radians(two_theta - omega)
            qx, qz = k * (math.cos(w) - math.cos(out)), k * (math.sin(w) + math.sin(out))
            # The wafer: a sharp peak and its truncation rod along the surface normal; the
            # layer: broader (thin, a little mosaic); the analyser's streak along 2θ through the
            # wafer's peak.
            wafer = 2.0e5 * math.exp(-(qx / 0.0015) ** 2 - ((qz - wafer_qz) / 0.0012) ** 2)
            rod = 1500.0 * math.exp(-(qx / 0.0015) ** 2) / (1 + ((qz - wafer_qz) / 0.003) ** 2)
            layer = 6.0e3 * math.exp(-(qx / 0.004) ** 2 - ((qz - layer_qz) / 0.0035) ** 2)
            streak = 60.0 * math.exp(-(((omega - centre) / 0.012) ** 2) - ((two_theta - 2 * centre) / 0.8) ** 2)
            row.append(poisson(noise, 1.5 + wafer + rod + layer + streak))
        counts.append(row)
    return omegas, two_thetas, counts


def write_map_xrdml() -> tuple[str, bytes]:
    omegas, two_thetas, counts = map_scans()
    scans = []
    for number, (omega, row) in enumerate(zip(omegas, counts)):
        started = f"2024-06-11T11:{number // 60:02d}:{number % 60:02d}+02:00"
        scans.append(f"""		<scan appendNumber="0" mode="Continuous" scanAxis="2Theta" status="Completed">
			<header>
				<startTimeStamp>{started}</startTimeStamp>
			</header>
			<dataPoints>
				<positions axis="2Theta" unit="deg">
					<startPosition>{two_thetas[0]:.4f}</startPosition>
					<endPosition>{two_thetas[-1]:.4f}</endPosition>
				</positions>
				<positions axis="Omega" unit="deg">
					<commonPosition>{omega:.4f}</commonPosition>
				</positions>
				<commonCountingTime unit="seconds">1.00</commonCountingTime>
				<intensities unit="counts">{" ".join(map(str, row))}</intensities>
			</dataPoints>
		</scan>
""")
    text = f"""<?xml version="1.0" encoding="UTF-8"?>
<xrdMeasurements xmlns="http://www.xrdml.com/XRDMeasurement/1.5" status="Completed">
	<comment>
		<entry>difrak sample: reciprocal-space map of Si 004, a strained Si0.8Ge0.2 layer on Si (001)</entry>
	</comment>
	<sample type="To be analyzed">
		<id>SiGe on Si</id>
		<name>SiGe on Si</name>
	</sample>
	<xrdMeasurement measurementType="Area measurement" status="Completed" measurementStepAxis="Omega" sampleMode="Reflection">
		<usedWavelength intended="K-Alpha 1">
			<kAlpha1 unit="Angstrom">{KA1:.7f}</kAlpha1>
			<kAlpha2 unit="Angstrom">{KA2:.7f}</kAlpha2>
			<ratioKAlpha2KAlpha1>{KA2_RATIO:.4f}</ratioKAlpha2KAlpha1>
		</usedWavelength>
{"".join(scans)}	</xrdMeasurement>
</xrdMeasurements>
"""
    return "sample_map.xrdml", text.encode()


WRITERS: list[Callable[[], tuple[str, bytes]]] = [
    write_xy,
    write_xye,
    write_csv,
    write_gsas_raw,
    write_bruker_raw,
    write_rasx,
    write_xrdml,
    write_map_xrdml,
]


def main() -> None:
    DATA.mkdir(exist_ok=True)
    for writer in WRITERS:
        name, content = writer()
        (DATA / name).write_bytes(content)
        print(f"wrote {DATA.name}/{name} ({len(content):,} bytes)")


if __name__ == "__main__":
    main()
