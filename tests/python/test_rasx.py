"""rasx archives through the module: the real exports, archives Python's zipfile writes with
every method it has, and the errors as Python sees them.

The reference for each real file is computed here independently: Python's zipfile inflates the
profile, the byte-order mark is dropped, and every line whose first two white-space fields are
numbers gives one point."""

import io
import zipfile
import zlib
from pathlib import Path

import pytest

import difrak

REPO = Path(__file__).resolve().parents[2]

REAL_FILES = [
    "gsasii_Sample_Repeated_Measurement.rasx",
    "nomad_Omega-2Theta_scan_high_temperature.rasx",
    "nomad_RSM_111_sdd350_401profiles.rasx",
    "nomad_TwoTheta_scan_powder.rasx",
    "readersxrd_ZnO-ALD-training_001_1_0-000_0-000.rasx",
    "rigakuXRD_RM20220915Si01.rasx",
]


def reference(data: bytes) -> tuple[list[float], list[float]]:
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        text = archive.read("Data0/Profile0.txt").decode("utf-8-sig")
    x, y = [], []
    for line in text.split("\n"):
        fields = line.split()
        if len(fields) >= 2:
            try:
                a, b = float(fields[0]), float(fields[1])
            except ValueError:
                continue
            x.append(a)
            y.append(b)
    return x, y


def archive(entries, compression=zipfile.ZIP_DEFLATED) -> bytes:
    """entries: (name, text or bytes[, compression]) tuples, written in order."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression=compression) as out:
        for name, content, *method in entries:
            out.writestr(name, content, compress_type=method[0] if method else None)
    return buffer.getvalue()


def check_exception(exception, cls, text):
    assert type(exception) is cls
    assert exception.args == (text,)


def test_every_real_rasx_file_is_listed(real_file):
    assert sorted(p.name for p in real_file("rasx").iterdir()) == sorted(REAL_FILES)


@pytest.mark.parametrize("name", REAL_FILES)
def test_real_file_loads_every_row(real_file, name):
    path = real_file(f"rasx/{name}")
    data = path.read_bytes()
    x, y = reference(data)
    assert len(x) > 100
    for pattern in (difrak.read(str(path)), difrak.read_bytes(data, name)):
        assert pattern.x == x  # the first row included: the byte-order mark does not hide it
        assert pattern.y == y
        assert pattern.e is None


@pytest.mark.parametrize("name", ["python_zip64.rasx", "python_streamed.rasx"])
def test_python_written_zip64_and_streamed_fixtures(name):
    data = (REPO / "tests" / "data" / "zip" / name).read_bytes()
    pattern = difrak.read_bytes(data, name)
    assert (pattern.x, pattern.y) == reference(data)
    assert len(pattern.x) == 500


def test_example_sample():
    path = REPO / "examples" / "data" / "sample.rasx"
    pattern = difrak.read(str(path))
    assert (pattern.x, pattern.y) == reference(path.read_bytes())


@pytest.mark.parametrize("compression", [zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED])
def test_stored_and_deflated_profiles(compression):
    data = archive([("root.xml", "<root/>"),
                    ("Data0/Profile0.txt", "\ufeff1.5\t10\t1\r\n2.5\t20\t1\r\n")], compression)
    pattern = difrak.read_bytes(data, "scan.rasx")
    assert (pattern.x, pattern.y, pattern.e) == ([1.5, 2.5], [10.0, 20.0], None)


def test_methods_other_than_stored_and_deflate_are_passed_over():
    bzip2, lzma = zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA
    data = archive([("Data0/Profile0.txt", "1 1\n", bzip2),
                    ("Data1/Profile1.txt", "2 2\n", lzma),
                    ("Data2/Profile2.txt", "3 3\n")])
    assert difrak.read_bytes(data, "a.rasx").x == [3.0]

    data = archive([("Data0/Profile0.txt", "1 1\n", bzip2), ("Data1/Profile1.txt", "2 2\n", lzma)])
    with pytest.raises(ValueError) as caught:
        difrak.read_bytes(data, "a.rasx")
    check_exception(caught.value, ValueError, "File not found in archive: Profile*.txt")


def test_preferred_name_before_order():
    data = archive([("Data1/Profile1.txt", "1 1\n"), ("Data0/Profile0.txt", "2 2\n")])
    assert difrak.read_bytes(data, "a.RASX").x == [2.0]


@pytest.mark.parametrize("content", [b"", b"10 100\n", b"PK\x03\x04"])
def test_not_an_archive(content, write_file):
    for call in (lambda: difrak.read_bytes(content, "a.rasx"),
                 lambda: difrak.read(str(write_file("a.rasx", content)))):
        with pytest.raises(ValueError) as caught:
            call()
        check_exception(caught.value, ValueError, "invalid Zip archive: Could not find EOCD")


def damaged(kind: str) -> bytes:
    text = b"1 2\n3 4\n" + b"#" * 500 + b"\n"
    if kind == "checksum":
        data = bytearray(archive([("Data0/Profile0.txt", text)], zipfile.ZIP_STORED))
        data[data.index(b"3 4")] = ord("5")  # the stored bytes no longer match their CRC-32
        return bytes(data)
    compressed = zlib.compressobj(wbits=-15)
    raw = compressed.compress(text) + compressed.flush()
    data = bytearray(archive([("Data0/Profile0.txt", text)], zipfile.ZIP_DEFLATED))
    start = data.index(raw)
    data[start] = 0xFF  # block type 3, which does not exist
    return bytes(data)


@pytest.mark.parametrize(("kind", "message"), [("checksum", "Invalid checksum"),
                                               ("deflate", "corrupt deflate stream")])
def test_damaged_profile_data_is_an_os_error(kind, message):
    with pytest.raises(OSError) as caught:
        difrak.read_bytes(damaged(kind), "a.rasx")
    check_exception(caught.value, OSError, message)
