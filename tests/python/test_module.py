"""The shape of the module: names and their order, docstrings, signatures, one module object per
process, and the refusal of sub-interpreters."""

import importlib
import inspect
import pydoc
import subprocess
import sys
import textwrap
import types

import pytest

import difrak


def test_all_and_attribute_order():
    assert difrak.__all__ == ["Pattern", "read", "read_bytes"]
    assert type(difrak.__all__) is list
    public = [name for name in vars(difrak) if not name.startswith("__")]
    assert public == ["Pattern", "read", "read_bytes"]
    assert difrak.__name__ == "difrak"
    assert difrak.__doc__ == "Python module definition for the `difrak` extension."


def test_star_import_brings_the_three_names():
    namespace: dict[str, object] = {}
    exec("from difrak import *", namespace)
    assert sorted(k for k in namespace if not k.startswith("__")) == ["Pattern", "read", "read_bytes"]


@pytest.mark.parametrize(
    ("function", "name", "signature", "doc"),
    [
        (difrak.read, "read", "(path)", "Load a pattern from a file path."),
        (difrak.read_bytes, "read_bytes", "(data, filename)",
         "Load a pattern from raw bytes with a filename hint."),
    ],
)
def test_function_objects(function, name, signature, doc):
    assert type(function) is types.BuiltinFunctionType
    assert function.__name__ == name
    assert function.__qualname__ == name
    assert function.__module__ == "difrak"
    assert function.__self__ is difrak
    assert function.__text_signature__ == signature
    assert function.__doc__ == doc
    parameters = inspect.signature(function).parameters.values()
    assert f"({', '.join(p.name for p in parameters)})" == signature
    for parameter in parameters:
        assert parameter.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
        assert parameter.default is inspect.Parameter.empty


def test_help_shows_the_signatures():
    text = pydoc.render_doc(difrak, renderer=pydoc.plaintext)
    assert "read(path)" in text
    assert "read_bytes(data, filename)" in text
    assert "Load a pattern from a file path." in text
    assert "class Pattern" in text
    assert "The x-axis values (e.g., 2-theta or Q)." in text


def test_reimport_returns_the_same_module():
    original = sys.modules.pop("difrak")
    try:
        again = importlib.import_module("difrak")
        assert again is original
        assert again.Pattern is original.Pattern
    finally:
        sys.modules["difrak"] = original


def run_python(code: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)],
                          capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("main_imports_first", [True, False])
def test_sub_interpreter_import_is_refused(main_imports_first):
    pytest.importorskip("_testcapi")
    first = "import difrak" if main_imports_first else ""
    result = run_python(f"""
        import _testcapi
        {first}
        status = _testcapi.run_in_subinterp("import difrak")
        import difrak
        print(status, difrak.read_bytes(b"1 2", "a.xy").y)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["-1", "[2.0]"]
    assert "ImportError" in result.stderr
    assert "sub-interpreters" in result.stderr


def test_the_wheel_installs_no_cpp_package_files():
    # The C++ library, its header and its CMake package are installed by `cmake --install`, not pip.
    from importlib.metadata import files

    installed = [str(path) for path in files("difrak") or []]
    assert any(path.startswith("difrak.") and path.endswith(".so") for path in installed)
    assert [path for path in installed if path.endswith((".hpp", ".h", ".a", ".cmake"))] == []
