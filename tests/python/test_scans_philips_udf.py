"""Philips UDF files through difrak_scans.read. No redistributable file exists: the fixtures are
written here in the shapes of the two writers seen (generated_files.philips_udf is PC-APD's) and
read by xylib as well, where xyconv is installed."""

from __future__ import annotations

import random
from pathlib import Path

import numpy as np
import pytest

import difrak_scans
import generated_files
import xylib_reading
from difrak_scans import FormatError

PC_APD = generated_files.philips_udf(random.Random(3), 40)


def dat2rit(counts: list[int], start: float = 10.0, step: float = 0.02) -> bytes:
    """Dat2rit's shape: titles naming the program, eight counts a line, "442/" at the end."""
    header = [
        "SampleIdent,Sample5 ,/", "Title1,Dat2rit program ,/", "Title2,Sample5 ,/",
        f"DataAngleRange,{start:9.4f},{start + step * (len(counts) - 1):9.4f},/", f"ScanStepSize,{step:9.3f},/",
        "RawScan",
    ]
    rows = [",".join(f"{v:8d}" for v in counts[i : i + 8]) for i in range(0, len(counts), 8)]
    return ("\r\n".join(header + rows) + "/\r\n").encode()


def test_header_keys_and_common_metadata() -> None:
    m = difrak_scans.read(PC_APD)
    assert m.format == "philips_udf"
    (scan,) = m.scans
    assert (scan.axis, scan.unit, len(scan)) == ("2theta", "deg", 40)
    assert scan.meta["time_per_step"] == 1.0
    assert {k: m.meta[k] for k in ("sample", "anode", "instrument", "wavelength", "wavelength_ka2", "ka2_ka1_ratio",
                                   "voltage_kv", "current_ma", "started")} == {
        "sample": "generated", "anode": "Cu", "instrument": "PW3710", "wavelength": 1.5406,
        "wavelength_ka2": 1.54439, "ka2_ka1_ratio": 0.5, "voltage_kv": 40.0, "current_ma": 30.0,
        "started": "2002-01-21T10:07",
    }
    # The file's own keys: a number, a list of numbers, text.
    assert m.meta["ScanStepSize"] == 0.05
    assert m.meta["DataAngleRange"].tolist() == [scan.x[0], pytest.approx(scan.x[-1], abs=1e-9)]
    assert (m.meta["DivergenceSlit"], m.meta["ScanType"]) == ("Automatic, 12", "CONTINUOUS")


@pytest.mark.parametrize(
    "data",
    [PC_APD, dat2rit(list(range(100, 4749))), generated_files.philips_udf(random.Random(9), 1)],
    ids=["PC-APD", "Dat2rit", "one point"],
)
def test_xylib_reads_the_same_scan(tmp_path: Path, data: bytes) -> None:
    path = tmp_path / "scan.udf"
    path.write_bytes(data)
    ((x, y, meta),) = xylib_reading.read(path, "philips_udf")
    (scan,) = difrak_scans.read(path)
    np.testing.assert_allclose(scan.x, x, rtol=0, atol=5e-7)  # xyconv writes six decimals
    np.testing.assert_array_equal(scan.y, y)
    assert meta["SampleIdent"] == difrak_scans.read(path).meta["sample"]


def test_a_missing_slash_reads_as_far_as_a_whole_last_line(tmp_path: Path) -> None:
    whole = dat2rit([5, 6, 7, 8, 9, 10, 11, 12, 13])
    without = whole.replace(b"/\r\n", b"\r\n")
    assert difrak_scans.read(without)[0].y.tolist() == difrak_scans.read(whole)[0].y.tolist()
    with pytest.raises(FormatError, match=r"the last line of counts is cut: no '/' closes it and no line end \(line 8\)"):
        difrak_scans.read(without.rstrip(b"\r\n")[:-1] + b"3")


@pytest.mark.parametrize(
    ("edit", "message", "line"),
    [
        ((b"      13/", b"      13,      14/"), "more counts than the 9 that DataAngleRange 10 to 10.16 in steps of 0.02 gives", 8),
        ((b"\r\n      13/", b"/"), "the counts end after 8 of the 9 that DataAngleRange 10 to 10.16 in steps of 0.02 gives", 7),
        ((b"      13/", b"      13/ 14"), "text after the '/' that closes the counts", 8),
        ((b"      12\r\n", b"      1.2.\r\n"), "\"1.2.\" is not a count", 7),
        ((b"ScanStepSize,", b"ScanStep,"), "the header before RawScan needs DataAngleRange,start,end,/ and ScanStepSize,step,/", 6),
        ((b"RawScan", b"Raw Scan"), "\"Raw Scan\" is no header line Key,value,/ and no RawScan", 6),
        ((b"SampleIdent", b"Sample"), "not a Philips UDF file: it does not start with SampleIdent", 1),
    ],
)
def test_damaged_files_are_refused_at_their_line(edit: tuple[bytes, bytes], message: str, line: int) -> None:
    data = dat2rit([5, 6, 7, 8, 9, 10, 11, 12, 13]).replace(*edit)
    with pytest.raises(FormatError) as raised:
        difrak_scans.read(data, format="philips_udf")
    assert str(raised.value) == f"philips_udf: {message} (line {line})"
    assert (raised.value.format, raised.value.line) == ("philips_udf", line)


def test_counts_alone_under_a_udf_name_are_refused_as_udf(tmp_path: Path) -> None:
    # Eight counts a line are no columns: only the name says what they are, and its reader refuses.
    path = tmp_path / "rows.udf"
    path.write_bytes(b"    6234,    6185,    5969,    6129,    6199,    5988,    6046,    5922\r\n")
    with pytest.raises(FormatError, match=r"^philips_udf: not a Philips UDF file"):
        difrak_scans.read(path)
    path = tmp_path / "rows.dat"
    path.write_bytes(b"    6234,    6185,    5969,    6129,    6199,    5988,    6046,    5922\r\n")
    with pytest.raises(FormatError, match=r"not recognised .*\(line 1 holds 8 numbers\)"):
        difrak_scans.read(path)
