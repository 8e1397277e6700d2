"""The Pattern class: read-only attributes that build a new list on every access, no constructor,
no subclassing, no instance attributes of its own."""

import gc
import math
import struct
import weakref

import pytest

import difrak

WITH_E = b"1 10 0.5\n2 20 0.25\n3 30 0.125\n"
WITHOUT_E = b"1 10\n2 20\n3 30\n"


@pytest.fixture
def pattern():
    return difrak.read_bytes(WITH_E, "p.xye")


def test_values_and_types(pattern):
    assert pattern.x == [1.0, 2.0, 3.0]
    assert pattern.y == [10.0, 20.0, 30.0]
    assert pattern.e == [0.5, 0.25, 0.125]
    for values in (pattern.x, pattern.y, pattern.e):
        assert type(values) is list
        assert all(type(v) is float for v in values)


def test_e_is_none_when_absent():
    pattern = difrak.read_bytes(WITHOUT_E, "p.xy")
    assert pattern.e is None
    assert len(pattern.x) == len(pattern.y) == 3


def test_empty_input_gives_empty_lists():
    pattern = difrak.read_bytes(b"", "empty.xy")
    assert (pattern.x, pattern.y, pattern.e) == ([], [], None)
    assert pattern.x is not pattern.y


def test_special_values_keep_their_bits():
    pattern = difrak.read_bytes(b"-0 inf\n1 -inf\n2 nan\n3 -nan\n", "s.xy")
    assert struct.pack("<d", pattern.x[0]) == struct.pack("<d", -0.0)
    assert pattern.y[:2] == [math.inf, -math.inf]
    assert math.isnan(pattern.y[2]) and math.copysign(1.0, pattern.y[2]) == 1.0
    assert math.isnan(pattern.y[3]) and math.copysign(1.0, pattern.y[3]) == -1.0


@pytest.mark.parametrize("name", ["x", "y", "e"])
def test_each_access_builds_a_new_list(pattern, name):
    first = getattr(pattern, name)
    second = getattr(pattern, name)
    assert first is not second
    assert first == second
    first.append(99.0)
    first[0] = -1.0
    assert getattr(pattern, name) == second


@pytest.mark.parametrize("name", ["x", "y", "e"])
def test_attributes_are_read_only(pattern, name):
    with pytest.raises(AttributeError, match="not writable"):
        setattr(pattern, name, [1.0])
    with pytest.raises(AttributeError, match="not writable"):
        delattr(pattern, name)
    assert getattr(pattern, name) is not None


def test_no_other_instance_attributes(pattern):
    with pytest.raises(AttributeError):
        pattern.z = 1
    with pytest.raises(AttributeError):
        pattern.z
    with pytest.raises(AttributeError):
        del pattern.z
    assert not hasattr(pattern, "__dict__")


def test_no_weak_references_and_not_tracked_by_the_collector(pattern):
    with pytest.raises(TypeError):
        weakref.ref(pattern)
    assert not gc.is_tracked(pattern)


def test_class_cannot_be_called():
    with pytest.raises(TypeError) as caught:
        difrak.Pattern()
    assert str(caught.value) == "cannot create 'builtins.Pattern' instances"
    with pytest.raises(TypeError):
        difrak.Pattern.__new__(difrak.Pattern)


def test_class_cannot_be_subclassed():
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Sub", (difrak.Pattern,), {})


def test_class_names_and_docstrings():
    cls = difrak.Pattern
    assert cls.__name__ == "Pattern"
    assert cls.__qualname__ == "Pattern"
    assert cls.__module__ == "builtins"
    assert cls.__bases__ == (object,)
    assert cls.__doc__ == "Represents a diffraction pattern with position, intensity, and optional error."
    assert cls.x.__doc__ == "The x-axis values (e.g., 2-theta or Q)."
    assert cls.y.__doc__ == "The y-axis values (intensity)."
    assert cls.e.__doc__ == "The uncertainty/error values, if available."
    assert [name for name in vars(cls) if name in ("x", "y", "e")] == ["x", "y", "e"]


def test_base_class_behaviour(pattern):
    other = difrak.read_bytes(WITH_E, "p.xye")
    assert type(pattern) is difrak.Pattern
    assert repr(pattern).startswith("<builtins.Pattern object at 0x")
    assert pattern == pattern
    assert pattern != other  # identity equality, whatever the contents
    assert hash(pattern) != hash(other)  # both hash by identity
    assert {pattern: 1}[pattern] == 1
