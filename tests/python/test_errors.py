"""Reading failures as Python exceptions: OSError for I/O, ValueError for everything else, each
with the library's message as its only argument and no chained cause."""

import io
import zipfile

import pytest

import difrak


def check_exception(exception, cls, text):
    assert type(exception) is cls
    assert exception.args == (text,)
    assert str(exception) == text
    assert exception.__cause__ is None
    assert exception.__context__ is None
    assert not exception.__suppress_context__


def test_missing_file_is_plain_os_error(tmp_path):
    with pytest.raises(OSError) as caught:
        difrak.read(str(tmp_path / "nope.xy"))
    error = caught.value
    check_exception(error, OSError, "No such file or directory (os error 2)")
    assert error.errno is None
    assert error.strerror is None
    assert error.filename is None
    assert error.filename2 is None
    assert not isinstance(error, FileNotFoundError)
    assert IOError is OSError


def test_file_not_found_handler_does_not_catch_it(tmp_path):
    with pytest.raises(OSError):
        try:
            difrak.read(str(tmp_path / "nope.xy"))
        except FileNotFoundError:
            pytest.fail("FileNotFoundError caught a plain OSError")


def test_missing_file_with_unknown_extension_reports_the_open(tmp_path):
    with pytest.raises(OSError) as caught:
        difrak.read(str(tmp_path / "nope.txt"))
    check_exception(caught.value, OSError, "No such file or directory (os error 2)")


def test_directory_fails_at_its_first_read(tmp_path):
    directory = tmp_path / "scan.xy"
    directory.mkdir()
    with pytest.raises(OSError) as caught:
        difrak.read(str(directory))
    check_exception(caught.value, OSError, "Is a directory (os error 21)")


def test_invalid_utf8_is_an_io_error(write_file):
    content = b"1 2\n3 \xff\n"
    path = write_file("bad.xy", content)
    with pytest.raises(OSError) as caught:
        difrak.read(str(path))
    check_exception(caught.value, OSError, "stream did not contain valid UTF-8")
    with pytest.raises(OSError) as caught:
        difrak.read_bytes(content, "bad.xy")
    check_exception(caught.value, OSError, "stream did not contain valid UTF-8")


@pytest.mark.parametrize("name", ["notes.txt", "scan", "scan.", ".xy", "archive.zip"])
def test_unknown_format(write_file, name):
    path = write_file(name, b"1 2\n")
    with pytest.raises(ValueError) as caught:
        difrak.read(str(path))
    check_exception(caught.value, ValueError, "Unknown format")
    with pytest.raises(ValueError) as caught:
        difrak.read_bytes(b"1 2\n", name)
    check_exception(caught.value, ValueError, "Unknown format")


@pytest.mark.parametrize(
    ("content", "message"),
    [
        (b"no header here\n", "BANK header not found in RAW file"),
        (b"BANK 1 10 10 CONST x 2 STD\n", "Invalid start"),
    ],
)
def test_reader_messages_are_value_errors_unchanged(content, message):
    with pytest.raises(ValueError) as caught:
        difrak.read_bytes(content, "gsas.raw")
    check_exception(caught.value, ValueError, message)


def test_rasx_without_profile_entry():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr("Data0/MesurementConditions0.xml", "<a/>")
    data = buffer.getvalue()
    with pytest.raises(ValueError) as caught:
        difrak.read_bytes(data, "empty.rasx")
    check_exception(caught.value, ValueError, "File not found in archive: Profile*.txt")


def test_no_context_when_raised_inside_a_handler(tmp_path):
    try:
        raise KeyError("outer")
    except KeyError:
        with pytest.raises(OSError) as caught:
            difrak.read(str(tmp_path / "nope.xy"))
        with pytest.raises(ValueError) as caught_value:
            difrak.read_bytes(b"", "a.txt")
    # The interpreter adds no context for exceptions raised by C functions.
    assert caught.value.__context__ is None
    assert caught_value.value.__context__ is None
    assert caught.value.__cause__ is None
