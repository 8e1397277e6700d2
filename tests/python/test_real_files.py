"""Real exports of the column formats, read from disk and from memory with the same results.
The expected figures are those the C++ reader tests pin for the same files."""

import pytest

import difrak

# file, points, first x, first y, last x, last y, has e
REAL_FILES = [
    ("xy/diffpy_CeO2_635um_accum_0.xy", 5631, 2.00009989738464, 22.6381633008874,
     140.074663676322, 1.43070108873493, False),
    ("xy/diffpy_CeO2_bruker_eva_export_zscan.xy", 151, -0.5, 438699.993, 1.0, 432219.994, False),
    ("xy/dioptas_CeO2_Pilatus1M_pyfai.xy", 1512, 1.019698551e-02, 2.434518099e00, 30.82548718,
     60.00909424, False),
    ("xy/dioptas_pattern_001_pyfai.xy", 1400, 1.589844e-02, 2.783654e01, 44.49973, 0.0, False),
    ("xy/yadg_panalytical_210520step1_30min.xy", 4489, 5.008355630, 1719.0, 80.008530800, 288.0,
     False),
    ("xy/powdR_D5000_1_author_export.xy", 3651, 2.0, 2230.0, 75.0, 89.0, False),
    # A lone wavelength on the first line is a single field, so no row; two columns, so no e.
    ("xye/wavelength_first_line_dash_Tutorial_04.xye", 2701, 7.0, 3690.0, 61.0, 331.0, False),
    ("xye/easydiffraction_3T2_LLB.xye", 2401, 5.0, 193.0, 125.0, 329.0, True),
    ("xye/easydiffraction_hrpt_PSI.xye", 3098, 10.0, 167.0, 164.85, 109.0, True),
    ("xye/easydiffraction_wish_ISIS_TOF.xye", 3738, 9001.0830, 616.5238, 100009.9609, 291.4879,
     True),
    ("xye/gsasii_x3lactos.xye", 4776, 3.0, 297.0, 26.875, 403.0, True),
    ("xye/xrayutilities_LaB6_d500_si_psd.xye", 17381, 4.57208, 950.18403, 150.57830, 0.0, True),
    ("csv/xrdpattern_single.csv", 3050, 30.00313028, 232.0, 110.0656187, 133.0, False),
    ("csv/xylib_test4_SSRF.csv", 14, 6.0461299e-03, 0.0, 1.6324550e-01, 7.7078134e-01, False),
    ("csv/yadg_panalytical_210520step1_30min.csv", 4489, 5.008355630, 1719.0, 80.008530800, 288.0,
     False),
]


# Column exports under a name this module's reader table does not know: read by their contents
# only under a known name.
UNKNOWN_NAMES = [
    # The instrument software's export of a STOE file (the .raw beside it in stoe_raw/).
    ("xy/chemotion_LA_P-37cd_DUT-52Zr_act_EtOH_stoe_export.xyd", "xy", 2704, 5.0, 1800.0, 45.545, 429.0),
]


def test_every_column_file_is_listed(real_file):
    on_disk = sorted(f"{d}/{p.name}" for d in ("xy", "xye", "csv") for p in real_file(d).iterdir())
    assert on_disk == sorted(case[0] for case in REAL_FILES + UNKNOWN_NAMES)


@pytest.mark.parametrize(("name", "known", "points", "x0", "y0", "x1", "y1"), UNKNOWN_NAMES,
                         ids=[case[0] for case in UNKNOWN_NAMES])
def test_unknown_name_then_read_under_a_known_one(real_file, name, known, points, x0, y0, x1, y1):
    path = real_file(name)
    for load in (lambda: difrak.read(str(path)), lambda: difrak.read_bytes(path.read_bytes(), path.name)):
        with pytest.raises(ValueError) as caught:
            load()
        assert caught.value.args == ("Unknown format",)
    pattern = difrak.read_bytes(path.read_bytes(), f"{path.stem}.{known}")
    assert len(pattern.x) == len(pattern.y) == points
    assert (pattern.x[0], pattern.y[0], pattern.x[-1], pattern.y[-1]) == (x0, y0, x1, y1)


@pytest.mark.parametrize(("name", "points", "x0", "y0", "x1", "y1", "has_e"), REAL_FILES,
                         ids=[case[0] for case in REAL_FILES])
def test_real_file(real_file, name, points, x0, y0, x1, y1, has_e):
    path = real_file(name)
    from_disk = difrak.read(str(path))
    x, y, e = from_disk.x, from_disk.y, from_disk.e
    assert len(x) == len(y) == points
    assert (x[0], y[0], x[-1], y[-1]) == (x0, y0, x1, y1)
    assert (e is not None) == has_e
    if e is not None:
        assert len(e) == points

    from_memory = difrak.read_bytes(path.read_bytes(), path.name)
    assert from_memory.x == x
    assert from_memory.y == y
    assert from_memory.e == e


# Formats this module has no reader for: their extensions are not in the reader table.
UNREAD_FORMATS = ("brml", "chi", "fullprof", "nexus", "pdcif", "ras", "riet7", "uxd")


def test_every_folder_is_covered(real_file):
    # Each folder's files are listed by the tests of its format; these are all the folders.
    folders = sorted(p.name for p in real_file("").iterdir() if p.is_dir())
    read_here = ["bruker_raw", "csv", "gsas_raw", "rasx", "stoe_raw", "xrdml", "xy", "xye"]
    assert folders == sorted(read_here + list(UNREAD_FORMATS))


@pytest.mark.parametrize("folder", UNREAD_FORMATS)
def test_files_of_other_formats_are_unknown(real_file, folder):
    files = sorted(real_file(folder).iterdir())
    assert files
    for path in files:
        for load in (lambda: difrak.read(str(path)), lambda: difrak.read_bytes(path.read_bytes(), path.name)):
            with pytest.raises(ValueError) as caught:
                load()
            assert caught.value.args == ("Unknown format",), path.name
