"""The error boundary: C++ exceptions never reach the interpreter, memory exhaustion is
MemoryError, a broken invariant is an internal fault derived from BaseException, and every
ReadError kind maps to its exception class with the message as the only argument.

The faults the readers never produce are driven through a small probe module built here from the
module's own error code."""

import importlib.util
import os
import subprocess
import sys
import sysconfig
import textwrap
from pathlib import Path

import pytest

from conftest import REPO

HERE = Path(__file__).resolve().parent


@pytest.fixture(scope="session")
def probe(tmp_path_factory):
    out_dir = tmp_path_factory.mktemp("probe")
    target = out_dir / ("_fault_probe" + sysconfig.get_config_var("EXT_SUFFIX"))
    command = [
        os.environ.get("CXX", "g++"), "-std=c++23", "-O1", "-fPIC", "-shared",
        "-I" + sysconfig.get_paths()["include"], "-I" + str(REPO / "src"),
        "-I" + str(REPO / "include"),
        str(HERE / "fault_probe.cpp"), str(REPO / "src/python/errors.cpp"),
        str(REPO / "src/model/read_error.cpp"), str(REPO / "src/base/io_error.cpp"),
        "-o", str(target),
    ]
    built = subprocess.run(command, capture_output=True, text=True, timeout=300)
    assert built.returncode == 0, built.stderr
    spec = importlib.util.spec_from_file_location("_fault_probe", target)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_internal_fault_is_reported_and_raised(probe, capfd):
    with pytest.raises(BaseException) as caught:
        probe.throw_runtime_error("broken invariant: step is zero")
    fault = caught.value
    cls = type(fault)
    assert cls.__bases__ == (BaseException,)
    assert not isinstance(fault, Exception)
    assert fault.args == ("broken invariant: step is zero",)
    assert cls.__module__ == "difrak"
    assert "broken invariant: step is zero" in capfd.readouterr().err


def test_exception_handler_does_not_catch_an_internal_fault(probe):
    with pytest.raises(BaseException):
        try:
            probe.throw_runtime_error("x")
        except Exception:
            pytest.fail("an internal fault was caught as Exception")


def test_internal_fault_class_is_made_once(probe):
    classes = set()
    for thrower in (lambda: probe.throw_runtime_error("a"), probe.throw_int,
                    lambda: probe.throw_runtime_error("")):
        try:
            thrower()
        except BaseException as fault:  # noqa: BLE001 - the fault class is not importable
            classes.add(type(fault))
    assert len(classes) == 1


def test_internal_fault_replaces_a_pending_python_error(probe, capfd):
    with pytest.raises(BaseException) as caught:
        probe.throw_with_error_set()
    assert not isinstance(caught.value, Exception)
    assert caught.value.args == ("fault after a Python error was set",)
    assert "fault after a Python error was set" in capfd.readouterr().err


@pytest.mark.parametrize("thrower", ["throw_int", "empty"])
def test_fault_without_message_gets_a_generic_text(probe, capfd, thrower):
    with pytest.raises(BaseException) as caught:
        probe.throw_int() if thrower == "throw_int" else probe.throw_runtime_error("")
    assert not isinstance(caught.value, Exception)
    (text,) = caught.value.args
    assert text
    assert text in capfd.readouterr().err


def test_bad_alloc_is_memory_error(probe, capfd):
    with pytest.raises(MemoryError):
        probe.throw_bad_alloc()
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize(
    ("kind", "payload", "cls", "text"),
    [
        ("io_os", "2", OSError, "No such file or directory (os error 2)"),
        ("io_os", "13", OSError, "Permission denied (os error 13)"),
        ("io_custom", "stream did not contain valid UTF-8", OSError,
         "stream did not contain valid UTF-8"),
        ("zip", "invalid Zip archive: Could not find EOCD", ValueError,
         "invalid Zip archive: Could not find EOCD"),
        ("parse", "Invalid step", ValueError, "Invalid step"),
        ("unknown_format", "", ValueError, "Unknown format"),
        ("file_not_found_in_archive", "Profile*.txt", ValueError,
         "File not found in archive: Profile*.txt"),
    ],
)
def test_every_error_kind(probe, kind, payload, cls, text):
    exception = probe.map_error(kind, payload)
    assert type(exception) is cls
    assert exception.args == (text,)
    assert exception.__cause__ is None
    if cls is OSError:
        assert (exception.errno, exception.strerror, exception.filename) == (None, None, None)


def test_memory_exhaustion_while_reading_is_memory_error(tmp_path):
    # Enough rows that the growing columns cannot fit under the address-space limit set below.
    path = tmp_path / "big.xy"
    with path.open("wb") as out:
        out.write(b"1 2\n" * 4_000_000)
    code = textwrap.dedent(f"""
        import resource, difrak
        with open("/proc/self/status") as status:
            size = next(int(l.split()[1]) * 1024 for l in status if l.startswith("VmSize:"))
        resource.setrlimit(resource.RLIMIT_AS, (size + 48 * 2**20, resource.RLIM_INFINITY))
        for call in (lambda: difrak.read({str(path)!r}),
                     lambda: difrak.read_bytes(b"1 2\\n" * 4_000_000, "big.xy")):
            try:
                call()
            except MemoryError:
                print("MemoryError")
        print(difrak.read_bytes(b"1 2\\n", "small.xy").y)
    """)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            timeout=120)
    path.unlink()
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:3] == ["MemoryError", "MemoryError", "[2.0]"]
    assert "internal fault" not in result.stderr
