"""GSAS text .raw files through Python: the real files, read by path and from bytes."""

import shutil
from pathlib import Path

import pytest

import difrak

REPO = Path(__file__).resolve().parents[2]


def evenly_spaced(start: float, step: float, n: int) -> list[float]:
    return [start + step * i for i in range(n)]


# file, points, start, step, first y, last y. Every number after the header is an intensity, so
# the count-pair and intensity/ESD-pair files give both numbers of each pair, and the FXYE file
# gives all three numbers of each row.
REAL = [
    ("gsasii_11bmb_6231_CONS_FXYE.fxye", 148491, 0.5, 0.001, 50.0, 25.404577),
    ("gsasii_PbSO4_neutron_CONST_countpairs.CWN", 5100, 10.0, 0.05, 1.0, 450.0),
    ("gsasii_PbSO4_xray_CONST_STD.XRA", 6010, 10.0, 0.025, 179.0, 0.0),
    ("gsasii_alpha_Si3N4_CONST_floathdr.XRA", 5500, 10.0, 0.02, 77.0, 197.0),
    ("gsasii_garnet_D1A_CONST_countpairs.raw", 4890, 24.0, 0.05, 1.0, 0.0),
    ("spotlight_al2o3001_BT1_CONST_ESD.gsa", 6600, 3.0, 0.05, 119.0, 14.0),
    ("CONST-ESD_gsasii_Quinoli.gda", 14722, 7.5, 0.004, 345.2, 13.6),
    # Zeros pad the last record beyond the 5753 channels; they are read as well.
    ("CONST-STD_gsasii_FAP.XRA", 5760, 15.0, 0.02, 609.0, 0.0),
    # Time of flight: fields 6 and 7 are the first and last time, taken as start and step; the
    # first bank's triplets and the numbers of the comment lines after it are the intensities.
    ("SLOG-FXYE_3banks_pyvdrive_171869-s.gda", 7923, 50.0, 700.0, 5000.0, 1.0),
    ("SLOG-FXYE_6banks_addie_GSAS_NaNO3_230C.gsa", 8998, 4.48, 194.91, 449.441472413,
     2861.506614873),
    ("SLOG-FXYE_6banks_addie_NOM_127827.gsa", 18001, 7.43, 89.71, 743.140027596, 2861.51),
    # ALT records: positions (x 32), intensities and uncertainties, all read as intensities;
    # start and step are the BANK line's fields 5 and 6 over 100.
    ("crysfml08_arg_si.dat", 16723, 20.0, 0.05, 64000.0, 72.0),
    ("crysfml08_hrpd.dat", 61704, 7428.96, 0.74, 742896.0, 100.0),
    ("crysfml08_CeO2_PEARL.dat", 6870, 480.08, 0.64, 48008.0, 40271855860.0),
]


@pytest.mark.parametrize("name, points, start, step, first, last", REAL)
def test_real_file(real_file, tmp_path: Path, name, points, start, step, first, last):
    source = real_file(f"gsas_raw/{name}")
    copy = tmp_path / (source.stem + ".raw")
    shutil.copyfile(source, copy)
    from_path = difrak.read(str(copy))
    from_bytes = difrak.read_bytes(source.read_bytes(), "x.raw")
    for p in (from_path, from_bytes):
        assert len(p.y) == points
        assert p.x == evenly_spaced(start, step, points)
        assert (p.y[0], p.y[-1]) == (first, last)
        assert p.e is None
    assert from_path.y == from_bytes.y


def test_count_pairs_alternate_detector_counts_and_intensities(real_file):
    p = difrak.read_bytes(real_file("gsas_raw/gsasii_garnet_D1A_CONST_countpairs.raw").read_bytes(), "g.raw")
    assert p.y[:6] == [1.0, 162.0, 1.0, 178.0, 1.0, 155.0]


def test_time_map_banks_fail_with_invalid_step(real_file):
    data = real_file("gsas_raw/gsasii_CaF2_6719_TOF_6banks_TIME_MAP.dat").read_bytes()
    with pytest.raises(ValueError) as caught:
        difrak.read_bytes(data, "tof.raw")
    assert caught.value.args == ("Invalid step",)


def test_every_real_gsas_file_is_covered(real_file):
    covered = {name for name, *_ in REAL} | {"gsasii_CaF2_6719_TOF_6banks_TIME_MAP.dat"}
    assert {p.name for p in real_file("gsas_raw").iterdir()} == covered


@pytest.mark.parametrize(
    "data, message",
    [
        (b"", "BANK header not found in RAW file"),
        (b"title\nBANK 1 2 3 CONST 100\n1 2\n", "BANK header not found in RAW file"),
        (b"BANK 1 2 3 CONST x y\n1\n", "Invalid start"),
        (b"BANK 1 2 3 CONST 100 y\n1\n", "Invalid step"),
    ],
)
def test_header_errors(data: bytes, message: str):
    with pytest.raises(ValueError) as caught:
        difrak.read_bytes(data, "x.raw")
    assert caught.value.args == (message,)


def test_invalid_utf8_before_the_next_bank_is_an_os_error_after_it_nothing():
    with pytest.raises(OSError) as caught:
        difrak.read_bytes(b"50\xb0C\nBANK 1 2 3 CONST 100 1\n1\n", "x.raw")
    assert caught.value.args == ("stream did not contain valid UTF-8",)
    p = difrak.read_bytes(b"BANK 1 2 3 CONST 100 1\n1 2\nBANK 2\n\xff\n", "x.raw")
    assert p.y == [1.0, 2.0]


def test_example_sample_holds_the_same_counts_as_the_column_sample():
    data = REPO / "examples" / "data"
    raw = difrak.read(str(data / "sample_gsas.raw"))
    xy = difrak.read(str(data / "sample.xy"))
    assert raw.y == xy.y
    assert raw.x == evenly_spaced(10.0, 0.02, len(xy.x))  # make_samples.py: START, STEP
