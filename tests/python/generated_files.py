"""Small diffraction files of every format, written by the tests (seeded, never copied)."""

from __future__ import annotations

import io
import random
import struct
import zipfile
from collections.abc import Callable
from pathlib import Path


def _points(rng: random.Random, n: int) -> tuple[float, float, list[int]]:
    start = round(rng.uniform(5, 20), 2)
    step = rng.choice([0.01, 0.02, 0.05])
    return start, step, [rng.randrange(0, 5000) for _ in range(n)]


def xy(rng: random.Random, n: int) -> bytes:
    start, step, y = _points(rng, n)
    rows = "".join(f"{start + step * i:.4f} {v}\n" for i, v in enumerate(y))
    return ("# wavelength: 1.5406\n# 2theta intensity\n" + rows).encode()


def xye(rng: random.Random, n: int) -> bytes:
    start, step, y = _points(rng, n)
    return "".join(f"{start + step * i:.4f} {v} {max(v, 1) ** 0.5:.3f}\n" for i, v in enumerate(y)).encode()


def csv(rng: random.Random, n: int) -> bytes:
    start, step, y = _points(rng, n)
    return ("angle,intensity\n" + "".join(f"{start + step * i:.4f},{v}\n" for i, v in enumerate(y))).encode()


def gsas(rng: random.Random, n: int) -> bytes:
    start, step, y = _points(rng, n)
    records = [f"{'generated':<80}", f"{f'BANK 1 {n} {(n + 9) // 10} CONST {start * 100:.2f} {step * 100:.2f} 0 0 STD':<80}"]
    for i in range(0, n, 10):
        records.append("".join(f"{v:8d}" for v in y[i : i + 10]).ljust(80))
    return ("\r\n".join(records) + "\r\n").encode()


def xrdml(rng: random.Random, n: int) -> bytes:
    start, step, y = _points(rng, n)
    end = start + step * (n - 1)
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<xrdMeasurements xmlns="http://www.xrdml.com/XRDMeasurement/1.5" status="Completed">\n'
        ' <xrdMeasurement measurementType="Scan" status="Completed">\n'
        '  <usedWavelength intended="K-Alpha 1"><kAlpha1 unit="Angstrom">1.5405980</kAlpha1>'
        '<kAlpha2 unit="Angstrom">1.5444260</kAlpha2><kBeta unit="Angstrom">1.3922500</kBeta>'
        "<ratioKAlpha2KAlpha1>0.5000</ratioKAlpha2KAlpha1></usedWavelength>\n"
        '  <scan appendNumber="0" mode="Continuous" scanAxis="Gonio" status="Completed">\n'
        "   <dataPoints>\n"
        f'    <positions axis="2Theta" unit="deg"><startPosition>{start}</startPosition>'
        f"<endPosition>{end}</endPosition></positions>\n"
        f'    <positions axis="Omega" unit="deg"><startPosition>{start / 2}</startPosition>'
        f"<endPosition>{end / 2}</endPosition></positions>\n"
        '    <commonCountingTime unit="seconds">0.5</commonCountingTime>\n'
        f'    <intensities unit="counts">{" ".join(map(str, y))}</intensities>\n'
        "   </dataPoints>\n  </scan>\n </xrdMeasurement>\n</xrdMeasurements>\n"
    ).encode()


def rasx(rng: random.Random, n: int) -> bytes:
    start, step, y = _points(rng, n)
    profile = "".join(f"{start + step * i:.4f}\t{v}\t1\r\n" for i, v in enumerate(y))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("Data0/Profile0.txt", ("\ufeff" + profile).encode())
        archive.writestr("Data0/MesurementConditions0.xml", "<MeasurementConditions/>")
        archive.writestr("root.xml", "<root/>")
    return buffer.getvalue()


def bruker_raw(rng: random.Random, n: int) -> bytes:
    """A version 3 ("RAW1.01") file of one range: 712-byte file header, 304-byte range header."""
    start, step, y = _points(rng, n)
    header = bytearray(712)
    header[0:7] = b"RAW1.01"
    struct.pack_into("<II", header, 8, 1, 1)  # status done, one range
    rng_header = bytearray(304)
    struct.pack_into("<I", rng_header, 0, 304)
    struct.pack_into("<Idd", rng_header, 4, n, start / 2, start)
    struct.pack_into("<d", rng_header, 176, step)
    struct.pack_into("<f", rng_header, 192, 1.0)
    return bytes(header + rng_header) + struct.pack(f"<{n}f", *y)


def brml(rng: random.Random, n: int) -> bytes:
    """One data entry of one route: time, absorber, 2θ, θ and a counter, as the views name them."""
    start, step, y = _points(rng, n)
    rows = "".join(
        f"<Datum>1,1,{start + step * i:.4f},{(start + step * i) / 2:.4f},{v}</Datum>\n" for i, v in enumerate(y)
    )
    raw_data = (
        '<?xml version="1.0"?>\n<RawData xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
        '<DataRoutes><DataRoute RouteFlag="Measured"><ScanInformation ScanName="LockedCoupled">'
        f"<MeasurementPoints>{n}</MeasurementPoints><TimePerStep>0.5</TimePerStep><ScanAxes>"
        '<ScanAxisInfo AxisName="TwoTheta" VisibleName="2Theta"><Unit Base="Degree" />'
        f"<Start>{start}</Start><Increment>{step}</Increment></ScanAxisInfo></ScanAxes></ScanInformation>\n"
        + rows
        + '<DataViews><RawDataView xsi:type="FixedRawDataView" Start="0" Length="1" LogicName="MeasuredTime" />'
        '<RawDataView xsi:type="FixedRawDataView" Start="1" Length="1" LogicName="AbsorptionFactor" />'
        '<RawDataView xsi:type="VaryingRawDataView" Start="2" Length="2"><Varying LogicName="ScanAxes">'
        '<FieldDefinitions FieldName="TwoTheta" /><FieldDefinitions FieldName="Theta" /></Varying></RawDataView>'
        '<RawDataView xsi:type="RecordedRawDataView" Start="4" Length="1">'
        '<Recording LogicName="ScanCounter" Category="Count" /></RawDataView></DataViews>'
        "</DataRoute></DataRoutes><FixedInformation><Instrument><Tube>"
        '<WaveLengthAlpha1 Unit="\u00c5" Value="1.5406" /><TubeMaterial>Cu</TubeMaterial>'
        "</Tube></Instrument></FixedInformation></RawData>\n"
    )
    container = (
        "<DataContainer><RawDataReferenceList><string>Experiment0/RawData0.xml</string>"
        '</RawDataReferenceList><MeasurementInfo SampleName="generated" /></DataContainer>'
    )
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("Experiment0/RawData0.xml", raw_data)
        archive.writestr("Experiment0/DataContainer.xml", container)
    return buffer.getvalue()


def ras(rng: random.Random, n: int) -> bytes:
    """One block with a Shift-JIS header value, rows of position, intensity and attenuator factor."""
    start, step, y = _points(rng, n)
    header = (
        b"*RAS_DATA_START\r\n*RAS_HEADER_START\r\n*FILE_SAMPLE \"generated\"\r\n"
        b'*HW_COUNTER_NAME-4 "\x8c\x9f\x8f\x6f\x8a\xed|Detector"\r\n*HW_XG_TARGET_NAME "Cu"\r\n'
        b'*HW_XG_WAVE_LENGTH_ALPHA1 "1.540593"\r\n*MEAS_COND_XG_WAVE_TYPE "Ka1"\r\n'
        + f'*MEAS_DATA_COUNT "{n}.0000000000"\r\n'.encode()
        + b'*MEAS_SCAN_AXIS_X_INTERNAL "TwoTheta"\r\n*MEAS_SCAN_UNIT_X "deg"\r\n'
        b"*RAS_HEADER_END\r\n*RAS_INT_START\r\n"
    )
    rows = "".join(f"{start + step * i:.4f} {v}.0000 1.0000\r\n" for i, v in enumerate(y)).encode()
    return header + rows + b"*RAS_INT_END\r\n*RAS_DATA_END\r\n"


def uxd(rng: random.Random, n: int) -> bytes:
    """File keys, then one range of counts on a coupled drive, eight a line."""
    start, step, y = _points(rng, n)
    rows = "".join(" ".join(f"{v:8d}" for v in y[i : i + 8]) + "\n" for i in range(0, n, 8))
    return (
        "; generated\n_FILEVERSION=2\n_SAMPLE='generated'\n_WL1=1.540600\n_ANODE='Cu'\n\n"
        f"_DRIVE='COUPLED'\n_STEPTIME=0.5\n_STEPSIZE={step}\n_START={start}\n_STEPCOUNT={n}\n_COUNTS\n" + rows
    ).encode()


def stoe_raw(rng: random.Random, n: int) -> bytes:
    """Four header blocks (the range header in the last), then the counts as u32 in whole blocks."""
    start, step, y = _points(rng, n)
    data_blocks = (4 * n + 511) // 512
    file_blocks = 4 + data_blocks
    b = bytearray(512 * file_blocks)
    b[0:14] = b"RAW_1.06Powdat"
    b[0x10:0x1F] = b"22-Sep-20 17:18"
    b[0x20:0x29] = b"generated"
    struct.pack_into("<ff", b, 0x142, 1.5406, 1.54439)
    struct.pack_into("<HH", b, 0x1DA, data_blocks, file_blocks)
    b[0x600:0x609] = b"generated"
    r = 3 * 512
    b[r : r + 15] = b"22-Sep-20 17:18"
    struct.pack_into("<H", b, r + 0x22, n)
    end = start + step * (n - 1)
    struct.pack_into("<6f", b, r + 0x2C, start, start / 2, end, end / 2, step, step / 2)
    struct.pack_into("<II", b, r + 0x78, min(y), max(y))
    struct.pack_into(f"<{n}I", b, 4 * 512, *y)
    return bytes(b)


def chi(rng: random.Random, n: int) -> bytes:
    """Fit2D's form: title, x label with its unit, y label, the point count, then the rows."""
    start, step, y = _points(rng, n)
    rows = "".join(f"  {start + step * i:.6e}  {v:.6e}\n" for i, v in enumerate(y))
    return (f"generated.tif: 2-Theta Scan\n2-Theta Angle (Degrees)\nIntensity\n{n:>6}\n" + rows).encode()


def pdcif(rng: random.Random, n: int) -> bytes:
    """GSAS2CIF's shape: x from the block's 2θ range, a loop of intensities with their
    uncertainties and a weight, the number of points after it."""
    start, step, y = _points(rng, n)
    rows = "".join(f"  {v}({max(int(v**0.5), 1)})  {1 / max(v, 1):.6f}\n" for v in y)
    return (
        "data_generated\n_diffrn_radiation_wavelength 1.5406\n"
        f"_pd_meas_2theta_range_min {start:.4f}\n_pd_meas_2theta_range_max {start + step * (n - 1):.4f}\n"
        f"_pd_meas_2theta_range_inc {step}\n"
        "loop_\n  _pd_meas_intensity_total\n  _pd_proc_ls_weight\n" + rows
        + f"_pd_meas_number_of_points {n}\n"
    ).encode()


def fullprof(rng: random.Random, n: int) -> bytes:
    """An ILL D1B file: three lines, the monitor, start and step at their columns, the point
    count, then ten (I2,F8) pairs a record and the closing -1000."""
    start, step, y = _points(rng, n)
    line4 = f"{1572452.0:13.1f}{600.0:9.1f}{start:9.3f}{-69.11:9.3f}" + f"{0.0:9.3f}" * 4
    line4 += f"{step:9.3f}{1.4:9.3f}{1.488:9.3f}{1.422:9.3f}"
    records = ["".join(f"{1:2d}{v:8d}" for v in y[i : i + 10]) for i in range(0, n, 10)]
    lines = ["    1", " 12-OCT-90 15:55:51  generated", "  1  11039    17000", line4, f"{n:4d}  0.000E+00"]
    return ("\r\n".join(lines + records + ["     -1000", "    -10000"]) + "\r\n").encode()


def cpi(rng: random.Random, n: int) -> bytes:
    """Sietronics CPI: the marker, one header item a line, SCANDATA, one count a line (CRLF)."""
    start, step, y = _points(rng, n)
    header = ["SIETRONICS XRD SCAN", f"{start:.2f}", f"{start + step * (n - 1):.2f}", f"{step:.3f}", "Cu",
              "1.54056", "1-1-1900", "0.600", "generated", "SCANDATA"]
    return ("\r\n".join(header + [str(v) for v in y]) + "\r\n").encode()


def dbws(rng: random.Random, n: int) -> bytes:
    """DBWS's standard layout: START, STEP, STOP and a title at (3F8.2,A48), counts in 8(F7.0,1X)."""
    start, step, y = _points(rng, n)
    head = f"{start:8.2f}{step:8.2f}{start + step * (n - 1):8.2f} generated"
    rows = ["".join(f"{v:6d}. " for v in y[i : i + 8]).rstrip() for i in range(0, n, 8)]
    return ("\r\n".join([head, *rows]) + "\r\n").encode()


def xfit_xdd(rng: random.Random, n: int) -> bytes:
    """XFIT XDD: a /* */ comment, a free "start step end" line, ten counts a line."""
    start, step, y = _points(rng, n)
    rows = [" ".join(f"{v:5d}" for v in y[i : i + 10]) for i in range(0, n, 10)]
    return (f"/* generated */\n{start:.3f} {step:.3f} {start + step * (n - 1):.3f}\n" + "\n".join(rows) + "\n").encode()


def jade_mdi(rng: random.Random, n: int) -> bytes:
    """Jade MDI: a free line, the header of seven items, counts eight a line (I8), closed by -1."""
    start, step, y = _points(rng, n)
    values = [*y, -1]
    rows = ["".join(f"{v:8d}" for v in values[i : i + 8]) for i in range(0, n + 1, 8)]
    head = f"generated\n{start:7.3f} {step:.4f}  1.0 CU  1.540598 {start + step * (n - 1):7.3f} {n:6d}\n"
    return (head + "\n".join(rows) + "\n").encode()


def philips_rd(rng: random.Random, n: int) -> bytes:
    """A V3RD file as PC-APD writes it: the 250-byte header, then one u16 per point, ten times the
    square root of the count, and nothing after."""
    start, step, y = _points(rng, n)
    header = bytearray(250)
    header[0:4] = b"V3RD"
    header[84:87] = bytes([3, 0, 1])  # PW3710 based system, Cu, NF
    struct.pack_into("<3d", header, 94, 1.540562, 1.54439, 0.5)
    header[126] = 1  # continuous
    header[138:146] = b"GEN-RD  "
    header[146:155] = b"generated"
    struct.pack_into("<3d", header, 214, step, start, start + step * (n - 1))
    return bytes(header) + struct.pack(f"<{n}H", *(round(10 * v**0.5) for v in y))


def philips_udf(rng: random.Random, n: int) -> bytes:
    """PC-APD's text form: header lines "Key,value,/", RawScan, eight counts a line, ",/" after
    the last, then a line holding the DOS end-of-file byte; CRLF."""
    start, step, y = _points(rng, n)
    header = [
        "SampleIdent,generated ,/", "Title1,difrak test ,/", "Title2,,/", "DiffrType,PW3710,/", "Anode,Cu,/",
        "LabdaAlpha1, 1.54060,/", "LabdaAlpha2, 1.54439,/", "RatioAlpha21, 0.50000,/",
        "DivergenceSlit,Automatic, 12,/", "GeneratorVoltage,  40,/", "TubeCurrent,  30,/",
        "FileDateTime,  21-Jan-2002,  10:07,/", f"DataAngleRange,{start:9.4f},{start + step * (n - 1):9.4f},/",
        f"ScanStepSize,{step:8.3f},/", "ScanType,CONTINUOUS,/", "ScanStepTime,    1.00,/", "RawScan",
    ]
    rows = [",".join(f"{v:8d}" for v in y[i : i + 8]) for i in range(0, n, 8)]
    rows[-1] += ",/"
    return ("\r\n".join(header + rows + ["\x1a"]) + "\r\n").encode()


def rigaku_dat(rng: random.Random, n: int) -> bytes:
    """RINT's text form: file keys, two groups of n values from *BEGIN to *END, four values a
    line with ", " between them, *EOF; CRLF and tabs before '='."""
    groups = []
    for _ in range(2):
        start, step, y = _points(rng, n)
        rows = [", ".join(str(v) for v in y[i : i + 4]) for i in range(0, n, 4)]
        groups += [
            "*BEGIN", f"*START\t\t=  {start}", f"*STOP\t\t=  {start + step * (n - 1):.4f}", f"*STEP\t\t=  {step}",
            "*SPEED\t\t=  0.5", "*KV\t\t=  40", "*MA\t\t=  30", f"*COUNT\t\t=  {n}", *rows, "*END", "",
        ]
    header = [
        "*TYPE\t\t=  Raw", "*SAMPLE\t\t=  generated", "*DATE\t\t=  25-Dec-97 19:12", "*GROUP_COUNT\t=  2",
        "*SCAN_AXIS\t=  2theta/theta", "*TARGET\t\t=  29", "*WAVE_LENGTH1\t=  1.54056", "*SPEED_DIM\t=  sec./step",
        "*XUNIT\t\t=  deg.", "*YUNIT\t\t=  cps", "*COUNTER\t=  , 0", "",
    ]
    return ("\r\n".join(header + groups + ["*EOF", ""])).encode()


def nexus(rng: random.Random, n: int) -> bytes:
    """An NXdata of counts on 2θ with their uncertainties, as h5py writes a NeXus file."""
    import h5py  # the tests' dependency, imported only where a NeXus file is written

    start, step, y = _points(rng, n)
    buffer = io.BytesIO()
    with h5py.File(buffer, "w") as f:
        f.attrs.update(NX_class="NXroot", default="entry")
        entry = f.create_group("entry")
        entry.attrs.update(NX_class="NXentry", default="data")
        entry["definition"] = "NXmonopd"
        mono = entry.create_group("instrument/monochromator")
        entry["instrument"].attrs["NX_class"] = "NXinstrument"
        mono.attrs["NX_class"] = "NXmonochromator"
        mono["wavelength"] = 1.5406
        mono["wavelength"].attrs["units"] = "angstrom"
        data = entry.create_group("data")
        data.attrs.update(NX_class="NXdata", signal="counts", axes="two_theta")
        data["two_theta"] = [start + step * i for i in range(n)]
        data["two_theta"].attrs["units"] = "deg"
        data["counts"] = y
        data["counts"].attrs["units"] = "counts"
        data["counts_errors"] = [max(v, 1) ** 0.5 for v in y]
    return buffer.getvalue()


WRITERS: dict[str, tuple[str, Callable[[random.Random, int], bytes]]] = {
    "xy": ("xy", xy),
    "xye": ("xye", xye),
    "csv": ("csv", csv),
    "gsas": ("gsa", gsas),
    "xrdml": ("xrdml", xrdml),
    "rasx": ("rasx", rasx),
    "bruker_raw": ("raw", bruker_raw),
    "brml": ("brml", brml),
    "ras": ("ras", ras),
    "uxd": ("uxd", uxd),
    "stoe_raw": ("raw", stoe_raw),
    "chi": ("chi", chi),
    "nexus": ("nxs", nexus),
}


def write_tree(root: Path, count: int, seed: int = 7, points: tuple[int, int] = (50, 400)) -> list[Path]:
    """`count` files cycling through every format, in nested folders; returns their paths."""
    rng = random.Random(seed)
    paths = []
    formats = list(WRITERS)
    for index in range(count):
        name = formats[index % len(formats)]
        extension, write = WRITERS[name]
        path = root / f"batch{index % 4}" / f"{name}_{index:04d}.{extension}"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(write(rng, rng.randrange(*points)))
        paths.append(path)
    return paths
