"""difrak_scans on RASX: every profile of the real archives with its measurement conditions."""

from __future__ import annotations

import io
import zipfile
from collections.abc import Callable
from pathlib import Path

import pytest

import difrak
import difrak_scans
from difrak_scans import FormatError

# file, scans, points of the first, its scan axis as the conditions name it, first and last x and
# y of the first, time per step (s). Every one is on 2θ; the coupled ones name their mode.
REAL = [
    ("gsasii_Sample_Repeated_Measurement.rasx", 1, 121, "TwoThetaTheta", (127.4, 128.0), (704, 771),
     0.005 / 2 * 60),
    ("nomad_Omega-2Theta_scan_high_temperature.rasx", 1, 1042, "TwoThetaOmega", (44.0, 48.9968),
     (2.16424083709717, 0), 0.0048 / 0.04 * 60),
    ("nomad_RSM_111_sdd350_401profiles.rasx", 401, 301, "TwoTheta", (36.544, 42.544), (0, 0), 1.2),
    ("nomad_TwoTheta_scan_powder.rasx", 1, 2726, "TwoTheta", (10.0, 119.0), (170.55354309082, 13.8521060943604),
     0.04 / 1 * 60),
    ("readersxrd_ZnO-ALD-training_001_1_0-000_0-000.rasx", 1, 7001, "TwoThetaTheta", (20.0, 90.0), (253, 15),
     0.01 / 8 * 60),
    ("rigakuXRD_RM20220915Si01.rasx", 1, 2151, "TwoThetaTheta", (8.5, 30.0), (591, 524), 0.01 / 1 * 60),
]
MODES = {"TwoTheta": None, "TwoThetaTheta": "2Theta-Theta", "TwoThetaOmega": "2Theta-Omega"}


@pytest.mark.parametrize(("name", "scans", "points", "axis", "x", "y", "time_per_step"), REAL)
def test_every_profile_of_the_real_archives(
    real_file: Callable[[str], Path],
    name: str,
    scans: int,
    points: int,
    axis: str,
    x: tuple[float, float],
    y: tuple[float, float],
    time_per_step: float,
) -> None:
    path = real_file(f"rasx/{name}")
    m = difrak_scans.read(path)
    assert m.format == "rasx"
    assert len(m) == scans
    first = m[0]
    assert len(first) == points
    assert first.axis == "2theta" and first.unit == "deg"
    assert first.meta["axis_label"] == axis
    assert first.meta.get("scan_mode") == MODES[axis]
    assert (first.x[0], first.x[-1]) == x
    assert (first.y[0], first.y[-1]) == y
    assert first.e is None
    assert "attenuator_coefficients" not in first.meta  # every coefficient is 1
    assert first.meta["time_per_step"] == pytest.approx(time_per_step)
    assert first.meta["IntensityUnit"] == "counts"
    assert {scan.meta["y_unit"] for scan in m} == {"counts"}
    assert m.meta["wavelength"] == 1.540593
    assert m.meta["wavelength_ka2"] == 1.544414
    assert m.meta["wavelength_kb"] == 1.392246
    assert m.meta["anode"] == "Cu"
    assert m.meta["rasx_version"] == "1.1.0.0"
    assert m.meta["operator"]
    # The profile difrak reads is the first scan, column for column.
    pattern = difrak.read(str(path))
    assert first.x.tolist() == pattern.x
    assert first.y.tolist() == pattern.y


def test_the_map_is_every_profile_in_order(real_file: Callable[[str], Path]) -> None:
    path = real_file("rasx/nomad_RSM_111_sdd350_401profiles.rasx")
    m = difrak_scans.read(path)
    assert m.meta["DataType"] == "RAS_3DE_RSM"
    omegas = [scan.meta["Omega"] for scan in m]
    assert omegas[0] == 17.702 and omegas[1] == 17.712 and omegas[-1] == 21.702
    assert omegas == sorted(omegas)
    # Profile N is scan N, its rows as the archive holds them.
    with zipfile.ZipFile(path) as archive:
        for n in (2, 10, 100, 400):
            rows = archive.read(f"Data{n}/Profile{n}.txt").decode("utf-8-sig").split()
            assert m[n].x.tolist() == [float(v) for v in rows[0::3]]
            assert m[n].y.tolist() == [float(v) for v in rows[1::3]]


def test_high_temperature_scan_states_its_temperature(real_file: Callable[[str], Path]) -> None:
    (scan,) = difrak_scans.read(real_file("rasx/nomad_Omega-2Theta_scan_high_temperature.rasx"))
    assert scan.meta["Temp"] == 550.0
    assert scan.meta["temperature"] == pytest.approx(823.15)
    assert scan.meta["started"] == "2020-08-03T20:16:09Z"


def test_sample_memo_and_instrument(real_file: Callable[[str], Path]) -> None:
    m = difrak_scans.read(real_file("rasx/rigakuXRD_RM20220915Si01.rasx"))
    assert m.meta["sample"] == "RM20220915Si01"
    assert m.meta["Memo"].startswith("RM20220915Si01, unannealed sample.")
    assert m.meta["instrument"] == "SmartLab"
    assert m.meta["voltage_kv"] == 40.0 and m.meta["current_ma"] == 44.0


def rasx(entries: dict[str, str]) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in entries.items():
            archive.writestr(name, text)
    return out.getvalue()


def test_intensities_times_their_attenuator_coefficients() -> None:
    m = difrak_scans.read(rasx({
        "Data0/Profile0.txt": "\ufeff10.00\t5\t1\r\n10.01\t7\t1000\r\n10.02\t9\t1\r\n",
        "Data0/MeasurementConditions0.xml":
            "<MeasurementConditions><ScanInformation><AxisName>TwoTheta</AxisName>"
            "<PositionUnit>deg</PositionUnit><DataCount>3</DataCount></ScanInformation>"
            "</MeasurementConditions>",
    }))
    (scan,) = m
    assert scan.y.tolist() == [5, 7000, 9]
    assert scan.e is None
    assert scan.meta["attenuator_coefficients"].tolist() == [1, 1000, 1]
    assert scan.axis == "2theta" and scan.meta["axis_label"] == "TwoTheta"


def test_profiles_are_ordered_by_number_not_by_name() -> None:
    entries = {f"Data{n}/Profile{n}.txt": f"1\t{n}\t1\r\n" for n in (10, 9, 1, 0, 2)}
    m = difrak_scans.read(rasx(entries))
    assert [scan.y[0] for scan in m] == [0, 1, 2, 9, 10]


@pytest.mark.parametrize(
    ("entries", "message", "place"),
    [
        ({"Data0/Image0.bin": "x"}, r"^rasx: no profile \(DataN/ProfileN\.txt\) in the archive$", (None, None, None)),
        ({"Data0/Profile0.txt": "1\t2\t1\r\nfoo\r\n"},
         r"^rasx: not a row of two or three numbers \(entry 'Data0/Profile0\.txt', line 2\)$",
         ("Data0/Profile0.txt", 2, None)),
        ({"Data0/Profile0.txt": "1\t2\t1\r\n",
          "Data0/MesurementConditions0.xml": "<MeasurementConditions><ScanInformation>"
                                             "<DataCount>2</DataCount></ScanInformation></MeasurementConditions>"},
         r"^rasx: 1 rows where the conditions count 2 \(entry 'Data0/Profile0\.txt'\)$",
         ("Data0/Profile0.txt", None, None)),
        ({"Data0/Profile0.txt": "1\t2\t1\r\n",
          "Data0/MesurementConditions0.xml": "<MeasurementConditions><ScanInformation>"},
         r"^rasx: the document ends inside <ScanInformation> \(entry 'Data0/MesurementConditions0\.xml', byte 40\)$",
         ("Data0/MesurementConditions0.xml", None, 40)),
    ],
)
def test_damaged_archives_fail(
    entries: dict[str, str], message: str, place: tuple[str | None, int | None, int | None]
) -> None:
    with pytest.raises(FormatError, match=message) as caught:
        difrak_scans.read(rasx(entries))
    error = caught.value
    assert error.format == "rasx"
    assert (error.entry, error.line, error.byte) == place


def test_a_cut_archive_fails(real_file: Callable[[str], Path]) -> None:
    data = real_file("rasx/nomad_RSM_111_sdd350_401profiles.rasx").read_bytes()
    for cut in (len(data) // 2, len(data) - 10):
        with pytest.raises(FormatError, match="^rasx: invalid Zip archive"):
            difrak_scans.read(data[:cut])


@pytest.mark.parametrize(
    ("victim", "change", "message", "place"),
    [
        ("Data200/Profile200.txt", lambda b: b.replace(b"\r\n", b"\r\nx\t1\r\n", 1),
         r"^rasx: not a row of two or three numbers \(entry 'Data200/Profile200\.txt', line 2\)$",
         ("Data200/Profile200.txt", 2, None)),
        ("Data400/Profile400.txt", lambda b: b[: b.rindex(b"\r\n", 0, len(b) - 2) + 2],
         r"^rasx: 300 rows where the conditions count 301 \(entry 'Data400/Profile400\.txt'\)$",
         ("Data400/Profile400.txt", None, None)),
        ("Data399/MesurementConditions399.xml", lambda b: b.replace(b"<Axes>", b"<Axes><Axis Name=x/>", 1),
         r"^rasx: XML error: attribute value must be enclosed in `\"` or `'` "
         r"\(entry 'Data399/MesurementConditions399\.xml', byte 3260\)$",
         ("Data399/MesurementConditions399.xml", None, 3260)),
    ],
)
def test_a_damaged_profile_of_the_map_fails_as_one_thread_reads_it(
    real_file: Callable[[str], Path], tmp_path: Path, victim: str, change: Callable[[bytes], bytes],
    message: str, place: tuple[str | None, int | None, int | None],
) -> None:
    # The map is read on several threads where there are cores; its first damaged profile in
    # folder order still gives the failure, from a file and from bytes alike.
    out = io.BytesIO()
    with zipfile.ZipFile(real_file("rasx/nomad_RSM_111_sdd350_401profiles.rasx")) as source, \
            zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in source.namelist():
            data = source.read(name)
            archive.writestr(name, change(data) if name == victim else data)
    path = tmp_path / "damaged.rasx"
    path.write_bytes(out.getvalue())
    for source in (path, out.getvalue()):
        with pytest.raises(FormatError, match=message) as caught:
            difrak_scans.read(source)
        assert (caught.value.entry, caught.value.line, caught.value.byte) == place
