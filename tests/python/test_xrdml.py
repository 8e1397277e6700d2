"""XRDML files as Python code reads them: the real files beside the repository, the 2-theta
positions spread from start to end, and the reader's messages as ValueError arguments."""

from pathlib import Path

import pytest

import difrak

# file, points, 2-theta start, 2-theta end, first y, last y, sum of y; or the message
REAL_FILES = [
    ("v1.0_refnx_180706_HA_DG2.xrdml", 395, 0.11, 7.99, 54538740.0, 1.0, 1002768789.0),
    ("v1.0_xrdtools_test_scan.xrdml", 750, 15.01, 29.99, 9.0, 13.0, 3996832.0),
    ("v1.3_acdata_Panalytical.XRDML", 1731, 5.013, 49.993, 51482.0, 1892.0, 10493770.0),
    ("v1.5_xylib_empyrean.xrdml", 196, 30.05, 41.75, 8.0, 6.0, 1814.0),
    ("v1.6_readers-xrd_XRD-918-16_10.xrdml", 5027, 4.00656514, 69.99936587, 1305.0, 171.0, 3643728.0),
    ("v1.6_yadg_210520step1_30min.xrdml", 4489, 5.00835563, 80.0085308, 1719.0, 288.0, 3375875.0),
    # counts times the scan's attenuation factors
    ("v2.0_genx_XRDML_alt.xrdml", 994, 0.0325, 4.9975, 20991.0 * 182, 5.0, 1361353486.0),
    ("v2.1_nomad_m54313_om2th_counts.xrdml", 1800, 26.025, 79.995, 0.0, 0.0, 416528.0),
    ("v2.2_xrayutilities_simpack_AlGaAs_bom_counts.xrdml", 2999, 65.46, 66.6592, 1.0, 2.0,
     3838675.0),
    ("v2.3_dara_TiO2_0p4009-ZnO_0p6010--2min.xrdml", 2071, 10.02173288, 99.99585608, 1946.0, 236.0,
     1410422.0),
]
# Pole figures, reciprocal-space maps and a mesh: 2-theta is a common or listed position there.
NO_TWO_THETA_RANGE = [
    "v1.2_mtex_Cu_polefigure_30scans.xrdml",
    "v1.3_xrayutilities_polefig_Ge113_91scans.xrdml",
    "v1.3_xrayutilities_rsm_1_401scans.xrdml",
    "v1.3_xrayutilities_rsm_2_401scans_listPositions.xrdml",
    "v2.1_nomad_m82762_mesh_101scans_counts.xrdml",
]


def spread(start: float, end: float, n: int) -> list[float]:
    """The positions as the reader computes them: step from n - 1.0, start + step * i."""
    if n == 1:
        return [start]
    step = (end - start) / (float(n) - 1.0)
    return [start + step * float(i) for i in range(n)]


def test_every_xrdml_file_is_listed(real_file):
    on_disk = sorted(p.name for p in real_file("xrdml").iterdir())
    assert on_disk == sorted([case[0] for case in REAL_FILES] + NO_TWO_THETA_RANGE)


@pytest.mark.parametrize(("name", "points", "start", "end", "y0", "y1", "total"), REAL_FILES,
                         ids=[case[0] for case in REAL_FILES])
def test_real_file(real_file, name, points, start, end, y0, y1, total):
    path = real_file(f"xrdml/{name}")
    pattern = difrak.read(str(path))
    x, y = pattern.x, pattern.y
    assert len(x) == len(y) == points
    assert x == spread(start, end, points)
    assert x[-1] == pytest.approx(end, abs=1e-9)
    assert (y[0], y[-1], sum(y)) == (y0, y1, total)
    assert pattern.e is None

    from_memory = difrak.read_bytes(path.read_bytes(), name.upper())
    assert from_memory.x == x
    assert from_memory.y == y


@pytest.mark.parametrize(
    ("name", "points"),
    [
        # The attenuator comes out after point 109: 11406 counts at factor 182, then 1747520.
        ("v2.0_genx_XRDML_alt.xrdml",
         {0: 20991.0 * 182, 108: 13936.0 * 182, 109: 11406.0 * 182, 110: 1747520.0}),
        # One point at factor 188 between two of about 14000 counts.
        ("v2.1_nomad_m54313_om2th_counts.xrdml", {1335: 14602.0, 1336: 1877.0 * 188, 1337: 13749.0}),
    ],
)
def test_counts_corrected_where_the_attenuator_was_in(real_file, name, points):
    y = difrak.read(str(real_file(f"xrdml/{name}"))).y
    assert {i: y[i] for i in points} == points


@pytest.mark.parametrize("name", [case[0] for case in REAL_FILES])
def test_truncated_real_files_fail_or_give_the_whole_pattern(real_file, name):
    # Every 61st cut and those around the end of the data; the C++ tests try every cut.
    data = real_file(f"xrdml/{name}").read_bytes()
    whole = difrak.read_bytes(data, name)
    end = max(data.rfind(b"</intensities>"), data.rfind(b"</counts>"))
    closed = data.index(b">", end) + 1
    cut_inside = 0
    for length in sorted(set(range(0, len(data), 61)) | set(range(closed - 40, closed + 3))):
        try:
            pattern = difrak.read_bytes(data[:length], name)
        except ValueError as error:
            cut_inside += error.args == ("XRDML intensities not closed before end of input",)
            continue
        assert (pattern.x, pattern.y) == (whole.x, whole.y), length
    assert cut_inside > 0


@pytest.mark.parametrize("name", NO_TWO_THETA_RANGE)
def test_files_without_a_two_theta_range(real_file, name):
    path = real_file(f"xrdml/{name}")
    for read in (lambda: difrak.read(str(path)), lambda: difrak.read_bytes(path.read_bytes(), name)):
        with pytest.raises(ValueError) as caught:
            read()
        assert caught.value.args == ("XRDML missing 2Theta start position",)


def document(body: str) -> bytes:
    return ('<?xml version="1.0"?><xrdMeasurements><scan>' + body + "</scan></xrdMeasurements>").encode()


TWO_THETA = ('<positions axis="2Theta" unit="deg"><startPosition>10</startPosition>'
             "<endPosition>20</endPosition></positions>")


@pytest.mark.parametrize(
    ("body", "x", "y"),
    [
        (TWO_THETA + "<intensities>" + " ".join(map(str, range(11))) + "</intensities>",
         [float(v) for v in range(10, 21)], [float(v) for v in range(11)]),
        (TWO_THETA + "<counts>5 6</counts>", [10.0, 20.0], [5.0, 6.0]),
        (TWO_THETA + "<x:intensities>7</x:intensities>", [10.0], [7.0]),
        (TWO_THETA + "<beamAttenuationFactors>182 1</beamAttenuationFactors><counts>5 6</counts>",
         [10.0, 20.0], [910.0, 6.0]),
        (TWO_THETA + "<beamAttenuationFactors>182 1</beamAttenuationFactors>"
         "<intensities>5 6</intensities>", [10.0, 20.0], [5.0, 6.0]),
    ],
)
def test_small_documents(body, x, y):
    pattern = difrak.read_bytes(document(body), "scan.xrdml")
    assert (pattern.x, pattern.y, pattern.e) == (x, y, None)


def test_references_and_cdata_in_intensities():
    body = TWO_THETA + "<intensities>1 x 2<![CDATA[ 9 ]]> 3&#32;4</intensities>"
    pattern = difrak.read_bytes(document(body), "scan.xrdml")
    assert pattern.y == [1.0, 2.0, 3.0, 4.0]
    assert pattern.x == spread(10.0, 20.0, 4)


@pytest.mark.parametrize(
    ("data", "message"),
    [
        (b"", "XRDML missing 2Theta start position"),
        (document(TWO_THETA), "XRDML intensities not found"),
        (document('<positions axis="2Theta"><startPosition>1</startPosition></positions>'
                  "<intensities>1</intensities>"), "XRDML missing 2Theta end position"),
        (document('<positions axis="2Theta"><startPosition>ten</startPosition></positions>'),
         "XRDML invalid 2Theta start position"),
        (document("<positions axis='2Theta'><startPosition>1</endPosition>"),
         "XRDML parse error: ill-formed document: expected `</startPosition>`, but "
         "`</endPosition>` was found"),
        (document("<positions axis='a' axis='b'>"),
         "XRDML attribute error: position 19: duplicated attribute, previous declaration at "
         "position 10"),
        (document("<positions axis='&deg;'>"),
         "XRDML attribute decode error: at 1..4: unrecognized entity `deg`"),
        (document("<note>caf\u00e9 au lait</note>").replace("\u00e9".encode(), b"\xe9"),
         "XRDML text decode error: cannot decode input using UTF-8: invalid utf-8 sequence of 1 "
         "bytes from index 3"),
        (document("<note>caf\u00e9</note>").replace("\u00e9".encode(), b"\xe9"),
         "XRDML text decode error: cannot decode input using UTF-8: incomplete utf-8 byte "
         "sequence from index 3"),
        (document(TWO_THETA + "<intensities>1 2 3")[:-len("</scan></xrdMeasurements>")],
         "XRDML intensities not closed before end of input"),
        (b"<a>" + TWO_THETA.encode() + b"<counts unit='counts'>1 2",
         "XRDML intensities not closed before end of input"),
        (document(TWO_THETA + "<beamAttenuationFactors>1 182</beamAttenuationFactors>"
                  "<counts>5 6 7</counts>"),
         "XRDML beamAttenuationFactors hold 2 values for 3 counts"),
    ],
)
def test_messages(data, message):
    with pytest.raises(ValueError) as caught:
        difrak.read_bytes(data, "scan.xrdml")
    assert caught.value.args == (message,)


def test_a_failed_read_is_a_parse_error(tmp_path: Path):
    # A directory opens but cannot be read; the XRDML reader reports that as its own error.
    folder = tmp_path / "scan.xrdml"
    folder.mkdir()
    with pytest.raises(ValueError) as caught:
        difrak.read(str(folder))
    assert caught.value.args == ("XRDML parse error: I/O error: Is a directory (os error 21)",)


def test_the_example_sample_is_what_make_samples_writes():
    import runpy

    examples = Path(__file__).resolve().parents[2] / "examples"
    make_samples = runpy.run_path(str(examples / "make_samples.py"))
    name, content = make_samples["write_xrdml"]()
    assert (examples / "data" / name).read_bytes() == content

    x, y, _ = make_samples["sample_pattern"]()
    pattern = difrak.read(str(examples / "data" / name))
    assert pattern.y == y
    assert pattern.x == spread(x[0], x[-1], len(x))
    assert pattern.x == pytest.approx(x, abs=1e-9)
    assert pattern.e is None
