"""Argument binding of read(path) and read_bytes(data, filename): every refusal is a TypeError
with the interpreter's usual text, raised before any file is touched."""

import pathlib

import pytest

import difrak

GOOD = b"10 20\n"


class Outer:
    class Inner:
        pass


class MyStr(str):
    pass


class MyBytes(bytes):
    pass


# (function, positional arguments, keyword arguments, exact message)
REFUSALS = [
    # read: counts and names
    (difrak.read, (), {}, "read() missing 1 required positional argument: 'path'"),
    (difrak.read, ("a.xy", "b.xy"), {}, "read() takes 1 positional arguments but 2 were given"),
    (difrak.read, ("a", "b", "c"), {}, "read() takes 1 positional arguments but 3 were given"),
    (difrak.read, (), {"file": "a.xy"}, "read() got an unexpected keyword argument 'file'"),
    (difrak.read, ("a.xy",), {"path": "b.xy"}, "read() got multiple values for argument 'path'"),
    # too many positional arguments is reported before a bad keyword
    (difrak.read, ("a", "b"), {"file": 1}, "read() takes 1 positional arguments but 2 were given"),
    # a bad keyword is reported before missing parameters, keywords in the order given
    (difrak.read_bytes, (), {"name": "a.xy"},
     "read_bytes() got an unexpected keyword argument 'name'"),
    (difrak.read_bytes, (GOOD,), {"data": GOOD, "name": "a.xy"},
     "read_bytes() got multiple values for argument 'data'"),
    (difrak.read_bytes, (GOOD,), {"name": "a.xy", "data": GOOD},
     "read_bytes() got an unexpected keyword argument 'name'"),
    # read: conversion of path
    (difrak.read, (pathlib.Path("a.xy"),), {},
     "argument 'path': 'PosixPath' object cannot be cast as 'str'"),
    (difrak.read, (pathlib.PurePosixPath("a.xy"),), {},
     "argument 'path': 'PurePosixPath' object cannot be cast as 'str'"),
    (difrak.read, (None,), {}, "argument 'path': 'NoneType' object cannot be cast as 'str'"),
    (difrak.read, (1,), {}, "argument 'path': 'int' object cannot be cast as 'str'"),
    (difrak.read, (b"a.xy",), {}, "argument 'path': 'bytes' object cannot be cast as 'str'"),
    (difrak.read, (), {"path": 1.5}, "argument 'path': 'float' object cannot be cast as 'str'"),
    (difrak.read, (Outer.Inner(),), {},
     "argument 'path': 'Outer.Inner' object cannot be cast as 'str'"),
    # read_bytes: counts and names
    (difrak.read_bytes, (), {},
     "read_bytes() missing 2 required positional arguments: 'data' and 'filename'"),
    (difrak.read_bytes, (GOOD,), {},
     "read_bytes() missing 1 required positional argument: 'filename'"),
    (difrak.read_bytes, (), {"filename": "a.xy"},
     "read_bytes() missing 1 required positional argument: 'data'"),
    (difrak.read_bytes, (GOOD, "a.xy", "b.xy"), {},
     "read_bytes() takes 2 positional arguments but 3 were given"),
    (difrak.read_bytes, (GOOD,), {"name": "a.xy"},
     "read_bytes() got an unexpected keyword argument 'name'"),
    (difrak.read_bytes, (GOOD, "a.xy"), {"filename": "b.xy"},
     "read_bytes() got multiple values for argument 'filename'"),
    (difrak.read_bytes, (GOOD,), {"data": GOOD},
     "read_bytes() got multiple values for argument 'data'"),
    # read_bytes: conversion, data first
    (difrak.read_bytes, (bytearray(GOOD), "a.xy"), {},
     "argument 'data': 'bytearray' object cannot be cast as 'bytes'"),
    (difrak.read_bytes, (memoryview(GOOD), "a.xy"), {},
     "argument 'data': 'memoryview' object cannot be cast as 'bytes'"),
    (difrak.read_bytes, ("10 20\n", "a.xy"), {},
     "argument 'data': 'str' object cannot be cast as 'bytes'"),
    (difrak.read_bytes, (None, "a.xy"), {},
     "argument 'data': 'NoneType' object cannot be cast as 'bytes'"),
    (difrak.read_bytes, (bytearray(GOOD), 1), {},
     "argument 'data': 'bytearray' object cannot be cast as 'bytes'"),
    (difrak.read_bytes, (GOOD, 1), {}, "argument 'filename': 'int' object cannot be cast as 'str'"),
    (difrak.read_bytes, (GOOD, pathlib.Path("a.xy")), {},
     "argument 'filename': 'PosixPath' object cannot be cast as 'str'"),
    (difrak.read_bytes, (GOOD, b"a.xy"), {},
     "argument 'filename': 'bytes' object cannot be cast as 'str'"),
    (difrak.read_bytes, (), {"filename": None, "data": GOOD},
     "argument 'filename': 'NoneType' object cannot be cast as 'str'"),
]


@pytest.mark.parametrize(("function", "args", "kwargs", "message"), REFUSALS)
def test_refusal_texts(function, args, kwargs, message):
    with pytest.raises(TypeError) as caught:
        function(*args, **kwargs)
    assert type(caught.value) is TypeError
    assert caught.value.args == (message,)
    assert caught.value.__cause__ is None


def test_binding_errors_come_before_the_file_is_touched(tmp_path):
    # A missing file would be OSError; the TypeError wins because nothing is opened.
    missing = str(tmp_path / "nope.xy")
    with pytest.raises(TypeError, match="multiple values"):
        difrak.read(missing, path=missing)


@pytest.mark.parametrize(
    "call",
    [
        lambda path: difrak.read(path),
        lambda path: difrak.read(path=path),
        lambda path: difrak.read(MyStr(path)),
        lambda path: difrak.read_bytes(GOOD, "a.xy"),
        lambda path: difrak.read_bytes(data=GOOD, filename="a.xy"),
        lambda path: difrak.read_bytes(filename="a.xy", data=GOOD),
        lambda path: difrak.read_bytes(GOOD, filename="a.xy"),
        lambda path: difrak.read_bytes(MyBytes(GOOD), MyStr("a.xy")),
    ],
    ids=["positional", "keyword", "str-subclass", "bytes-positional", "bytes-keywords",
         "bytes-keywords-reversed", "bytes-mixed", "subclasses"],
)
def test_accepted_forms(write_file, call):
    path = write_file("a.xy", GOOD)
    pattern = call(str(path))
    assert (pattern.x, pattern.y, pattern.e) == ([10.0], [20.0], None)


@pytest.mark.parametrize("text", ["\ud800.xy", "a\udfff.xy"])
def test_lone_surrogate_path_raises_unicode_encode_error(text):
    with pytest.raises(UnicodeEncodeError) as caught:
        difrak.read(text)
    assert caught.value.encoding == "utf-8"
    with pytest.raises(UnicodeEncodeError):
        difrak.read_bytes(GOOD, text)


def test_data_is_checked_before_a_lone_surrogate_filename():
    with pytest.raises(TypeError, match="argument 'data'"):
        difrak.read_bytes(bytearray(GOOD), "\ud800.xy")


def test_non_ascii_path_is_passed_as_utf8(write_file):
    path = write_file("µ-scan ü.xy", GOOD)
    assert difrak.read(str(path)).y == [20.0]


def test_path_with_nul_character_is_an_os_error():
    with pytest.raises(OSError) as caught:
        difrak.read("a\x00b.xy")
    assert caught.value.args == ("file name contained an unexpected NUL byte",)
