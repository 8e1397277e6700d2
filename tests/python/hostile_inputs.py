"""Hostile inputs, built at a chosen scale (1.0 is the full size the tests use).

Shared by test_hostile.py, which checks the outcome and memory of each, and by
bench/hostile_bench.py, which times each at several scales to show that time grows linearly.
"""

import struct

MB = 1 << 20


def zip_end_record(entries: int, cd_size: int, cd_offset: int) -> bytes:
    return struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, entries, entries, cd_size, cd_offset, 0)


def rasx_2_32_entries(scale: float) -> bytes:
    """A Zip64 end record claiming 2^32 entries in a directory that is not there."""
    zip64_end = struct.pack("<4sQHHIIQQQQ", b"PK\x06\x06", 44, 45, 45, 0, 0, 1 << 32, 1 << 32, 46, 0)
    locator = struct.pack("<4sIQI", b"PK\x06\x07", 0, 0, 1)
    padding = bytes(int(scale * MB))  # the claim does not depend on the size
    return padding + zip64_end + locator + zip_end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)


def rasx_sizes_beyond_file(scale: float) -> bytes:
    """An entry whose sizes claim nearly 4 GiB inside a small archive."""
    name = b"Data0/Profile0.txt"
    local = struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, 0, 8, 0, 0, 0, 0xFFFFFFF0,
                        0xFFFFFFF0, len(name), 0) + name
    central = struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, 0, 8, 0, 0, 0,
                          0xFFFFFFF0, 0xFFFFFFF0, len(name), 0, 0, 0, 0, 0, 0) + name
    return local + central + zip_end_record(1, len(central), len(local))


def rasx_directory_beyond_file(scale: float) -> bytes:
    return zip_end_record(60000, 0x7FFFFFFF, 0x10)


def xrdml_deep(scale: float) -> bytes:
    depth = int(1_000_000 * scale)
    scan = (b"<positions axis='2Theta'><startPosition>10</startPosition>"
            b"<endPosition>20</endPosition></positions><intensities>1 2</intensities>")
    return b"<a>" * depth + scan + b"</a>" * depth


def xrdml_deep_unclosed(scale: float) -> bytes:
    return b"<positions axis='2Theta'>" * int(1_000_000 * scale)


def bruker_counts_everywhere(scale: float) -> bytes:
    """Every fourth offset holds the count 32, and every block of it looks plausible."""
    return b"RAW4.00\x00" + b"\x20\x00\x00\x00" * int(100 * MB * scale / 4)


def line_200mb(scale: float) -> bytes:
    return b"1 " * int(100 * MB * scale)


def gsas_bank_line_10mb(scale: float) -> bytes:
    return b"BANK " + b"1 " * int(5 * MB * scale) + b"\n5 6\n"


def xrdml_many_attributes(scale: float) -> bytes:
    """One positions tag of 100,000 attributes: each is checked against all before it."""
    attributes = b"".join(b" a%d=''" % i for i in range(int(100_000 * scale)))
    return (b"<xrdMeasurements><xrdMeasurement><scan><dataPoints>"
            b"<positions axis='2Theta'" + attributes + b"><startPosition>10</startPosition>"
            b"<endPosition>20</endPosition></positions><intensities>1 2</intensities>"
            b"</dataPoints></scan></xrdMeasurement></xrdMeasurements>")


def xy_comment_keys(scale: float) -> bytes:
    """100,000 comment lines of distinct keys before the rows: each key is kept as metadata."""
    comments = b"".join(b"# key %d: %d\n" % (i, i) for i in range(int(100_000 * scale)))
    return comments + b"1 2\n3 4\n"


class NamedBytes:
    """An input as a binary file object of a case's name, so that difrak_scans' detection has
    the extension that difrak.read_bytes is given; read() hands out the bytes uncopied."""

    def __init__(self, data: bytes, name: str) -> None:
        self.data, self.name = data, name

    def read(self) -> bytes:
        return self.data


# name -> (builder, file name the input is read under)
CASES = {
    "rasx_2_32_entries": (rasx_2_32_entries, "x.rasx"),
    "rasx_sizes_beyond_file": (rasx_sizes_beyond_file, "x.rasx"),
    "rasx_directory_beyond_file": (rasx_directory_beyond_file, "x.rasx"),
    "xrdml_deep": (xrdml_deep, "x.xrdml"),
    "xrdml_deep_unclosed": (xrdml_deep_unclosed, "x.xrdml"),
    "bruker_counts_everywhere": (bruker_counts_everywhere, "x.raw"),
    "line_200mb": (line_200mb, "x.xy"),
    "gsas_bank_line_10mb": (gsas_bank_line_10mb, "x.raw"),
    "xrdml_many_attributes": (xrdml_many_attributes, "x.xrdml"),
    "xy_comment_keys": (xy_comment_keys, "x.xy"),
}
