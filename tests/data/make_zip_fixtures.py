"""Writes the ZIP fixtures under tests/data/zip with Python's own zipfile module.

Run from anywhere: python3 tests/data/make_zip_fixtures.py
The outputs are committed; the C++ tests read them. Each archive holds the same profile,
Data0/Profile0.txt: a byte-order mark, a title line, then PROFILE_ROWS rows of
"x<TAB>y<TAB>1" with CR LF line ends, where x = 10 + 0.02 i (4 decimals) and y = (i * i) % 997.

- python_zip64.rasx: Zip64 as zipfile writes it for large archives (Zip64 extra fields in the
  local and central headers, Zip64 end record and locator), obtained here by lowering the
  module's size and count limits so a small archive takes that path.
- python_streamed.rasx: written to a stream that cannot seek, so every entry has general-purpose
  bit 3 and a data descriptor; one entry also has force_zip64 (a Zip64 local extra field and
  8-byte sizes in its descriptor). It carries an archive comment.
"""

import io
import pathlib
import zipfile

PROFILE_ROWS = 500
HERE = pathlib.Path(__file__).resolve().parent / "zip"


def profile_text() -> bytes:
    lines = ["Angle\tIntensity\tAttenuator"]
    for i in range(PROFILE_ROWS):
        lines.append(f"{10 + 0.02 * i:.4f}\t{(i * i) % 997}\t1")
    return ("\ufeff" + "\r\n".join(lines) + "\r\n").encode("utf-8")


def conditions_text() -> bytes:
    return b'<?xml version="1.0" encoding="utf-8"?>\r\n<Conditions>' + b"<x/>" * 200 + b"</Conditions>\r\n"


def write_zip64(path: pathlib.Path) -> None:
    saved = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
    zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 16, 2
    try:
        with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("root.xml", b"<Root/>\r\n")
            archive.writestr("Data0/MesurementConditions0.xml", conditions_text())
            archive.writestr("Data0/Profile0.txt", profile_text())
            archive.writestr("Data0/Stored.bin", bytes(range(256)), compress_type=zipfile.ZIP_STORED)
    finally:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = saved


class Unseekable(io.RawIOBase):
    def __init__(self) -> None:
        self.data = bytearray()

    def writable(self) -> bool:
        return True

    def write(self, b) -> int:
        self.data += b
        return len(b)


def write_streamed(path: pathlib.Path) -> None:
    stream = Unseekable()
    with zipfile.ZipFile(stream, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        archive.comment = b"written to a stream that cannot seek"
        archive.writestr("root.xml", b"<Root/>\r\n")
        with archive.open("Data0/Profile0.txt", "w", force_zip64=True) as entry:
            entry.write(profile_text())
        info = zipfile.ZipInfo("Data0/Stored.bin")
        info.compress_type = zipfile.ZIP_STORED
        archive.writestr(info, bytes(range(256)))
    path.write_bytes(bytes(stream.data))


def main() -> None:
    HERE.mkdir(exist_ok=True)
    write_zip64(HERE / "python_zip64.rasx")
    write_streamed(HERE / "python_streamed.rasx")


if __name__ == "__main__":
    main()
