"""Binary Bruker RAW files through the module: the real files, a file built byte by byte, the
reader's three messages and the example sample. The figures for the real files are those the C++
reader tests pin."""

import struct
from pathlib import Path

import pytest

import difrak

REPO = Path(__file__).resolve().parents[2]

HEADER_ERROR = "Unsupported Bruker RAW header"
BLOCK_ERROR = "Failed to locate Bruker RAW data block"
METADATA_ERROR = "Failed to locate Bruker RAW start/step metadata"

# file, then either the error or (points, start, step, {index: y})
REAL_FILES = [
    ("bruker_raw/v4_RAW4.00_xrdpattern_bruker.raw",
     (4059, 37.0001, float.fromhex("0x1.4f20946f98244p-6"), {0: 7264.0, 1: 7202.0, 4058: 7043.0})),
    # Each point is an intensity and a 32-bit 1: the search settles on a count of 451 whose
    # block is the file's last 1804 bytes, with a pair found in front of a later copy of it.
    ("bruker_raw/v4_RAW4.00_nomad_TwoTheta_scan_scrambled.raw",
     (451, float.fromhex("0x1.300000001c324p-178"), float.fromhex("0x1.7000000014416p-10"),
      {0: float.fromhex("0x1p-149"), 1: 420.2622375488281})),
    ("bruker_raw/v4_RAW4.00_xrdpattern_Spinel.raw",
     (3911, 10.0001, float.fromhex("0x1.4f20946f98244p-6"), {0: 6851.0, 1: 6759.0, 3910: 10137.0})),
    ("bruker_raw/v2_RAW2_pyxrd_brk_raw2_zincite.raw", METADATA_ERROR),
    ("bruker_raw/v3_RAW1.01_xylib_BT86.raw", METADATA_ERROR),
    ("bruker_raw/v3_RAW1.01_xylib_Cu3Au-1.raw", METADATA_ERROR),
    ("bruker_raw/v3_RAW1.01_xylib_Cu3Au-2.raw", METADATA_ERROR),
    ("bruker_raw/v3_RAW1.01_xylib_format1_3ranges.raw", METADATA_ERROR),
    ("bruker_raw/v3_RAW1.01_chameleon_brukerraw_test.RAW", METADATA_ERROR),
    ("bruker_raw/v3_RAW1.01_chameleon_test.RAW", METADATA_ERROR),
    ("bruker_raw/v3_RAW1.01_dash_Tutorial_06.raw", METADATA_ERROR),
    ("bruker_raw/v3_RAW1.01_powdR_D5000_1.RAW", METADATA_ERROR),
    ("bruker_raw/v3_RAW1.01_reductus_test1.raw", METADATA_ERROR),
    ("bruker_raw/v3_RAW1.01_reductus_test2.raw", METADATA_ERROR),
    ("bruker_raw/not_bruker_STOE_RAW_1.06_xrdpattern_stoe.raw", METADATA_ERROR),
    # The STOE folder's file goes the same way: a .raw name, a signature this reader does not know.
    ("stoe_raw/stoe_chemotion_LA_P-37cd_DUT-52Zr_act_EtOH.raw", METADATA_ERROR),
    # A text format with NUL bytes near its start: the sniff picks this reader, ".RA" fails it.
    ("bruker_raw/not_bruker_dotRAW_maud_sio250.raw", HEADER_ERROR),
]


def evenly_spaced(start: float, step: float, n: int) -> list[float]:
    # Python floats round the product and the sum separately, as the reader does.
    return [start + step * i for i in range(n)]


def test_every_bruker_file_is_listed(real_file):
    # STOE files share the extension, so they are tried by the same reader.
    on_disk = sorted(f"{d}/{p.name}" for d in ("bruker_raw", "stoe_raw") for p in real_file(d).iterdir())
    assert on_disk == sorted(case[0] for case in REAL_FILES)


@pytest.mark.parametrize(("name", "expected"), REAL_FILES, ids=[case[0] for case in REAL_FILES])
def test_real_file(real_file, name, expected):
    path = real_file(name)
    data = path.read_bytes()
    for load in (lambda: difrak.read(str(path)), lambda: difrak.read_bytes(data, "x.raw")):
        if isinstance(expected, str):
            with pytest.raises(ValueError) as caught:
                load()
            assert caught.value.args == (expected,)
            continue
        points, start, step, y_at = expected
        pattern = load()
        x, y = pattern.x, pattern.y
        assert len(x) == len(y) == points
        assert x == evenly_spaced(start, step, points)
        assert pattern.e is None
        for index, value in y_at.items():
            assert y[index] == value


def test_scan_figures_of_the_xrdpattern_file(real_file):
    pattern = difrak.read(str(real_file("bruker_raw/v4_RAW4.00_xrdpattern_bruker.raw")))
    x = pattern.x
    assert len(x) == 4059
    assert x[0] == 37.0001
    assert x[1] - x[0] == pytest.approx(0.0204545, abs=5e-8)


def small_file(values: list[float], start: float = 10.0, step: float = 0.02) -> bytes:
    """"RAW", zeros up to 100, start and step, the count at 116 and the intensities from 120."""
    return (b"RAW".ljust(100, b"\0") + struct.pack("<ddI", start, step, len(values))
            + struct.pack(f"<{len(values)}f", *values))


HUNDREDS = [100.0 + i for i in range(10)]


@pytest.mark.parametrize("step", [1e-5, 10.0])
def test_step_limits_are_inclusive(step: float):
    pattern = difrak.read_bytes(small_file(HUNDREDS, 20.0, step), "x.raw")
    assert pattern.x == evenly_spaced(20.0, step, 10)


def test_file_built_byte_by_byte(write_file):
    values = [0.0, 1.5, 2.0, 1000.0, 7.25, 0.0, 3.0, 12.0, 99.0, 5.0]
    data = small_file(values)
    assert len(data) == 160
    from_bytes = difrak.read_bytes(data, "scan.RAW")
    from_disk = difrak.read(str(write_file("scan.raw", data)))
    for pattern in (from_bytes, from_disk):
        assert pattern.x == evenly_spaced(10.0, 0.02, 10)
        assert pattern.y == values
        assert pattern.e is None


@pytest.mark.parametrize(
    ("data", "message"),
    [
        (b"RAW".ljust(31, b"\0"), HEADER_ERROR),
        (b"raw" + small_file([1.0] * 10)[3:], HEADER_ERROR),
        (b"RAW".ljust(200, b"\0"), BLOCK_ERROR),
        (small_file([1.0] * 10)[:-40] + struct.pack("<10f", *([1.0] * 9 + [-1.0])), BLOCK_ERROR),
        # A start of 20 and intensities of 100 and more: no other bytes read as a plausible pair.
        (small_file(HUNDREDS, 20.0, 0.0), METADATA_ERROR),
        (small_file(HUNDREDS, 20.0, -0.02), METADATA_ERROR),
        (small_file(HUNDREDS, 20.0, 1e-6), METADATA_ERROR),
        (small_file(HUNDREDS, 20.0, 10.5), METADATA_ERROR),
    ],
    ids=["31 bytes", "lower case", "no count", "negative last value", "step 0", "step -0.02",
         "step 1e-6", "step 10.5"],
)
def test_errors(data: bytes, message: str):
    with pytest.raises(ValueError) as caught:
        difrak.read_bytes(data, "x.raw")
    assert caught.value.args == (message,)


def test_example_sample_holds_the_same_counts_as_the_column_sample():
    data = REPO / "examples" / "data"
    raw = difrak.read(str(data / "sample_bruker.raw"))
    xy = difrak.read(str(data / "sample.xy"))
    assert raw.y == xy.y
    assert raw.x == evenly_spaced(10.0, 0.02, len(xy.x))  # make_samples.py: START, STEP
    assert raw.x == pytest.approx(xy.x, abs=1e-9)
