// A test-only extension module, built by the fault tests, that drives the module's error boundary
// (src/python/errors.cpp) with faults the readers never produce and with every ReadError kind.

#include <Python.h>

#include <new>
#include <stdexcept>
#include <string>

#include "model/read_error.hpp"
#include "python/errors.hpp"

namespace {

using difrak::IoError;
using difrak::ReadError;
using difrak::python::guarded;

// Each function runs its body inside guarded, which has to turn a C++ throw into a Python error
// and return null. throw_runtime_error throws with the given text. It returns null without
// throwing when PyUnicode_AsUTF8 fails, for example when the argument is not a str. map_error
// instead returns the exception object that to_py_err builds, and release hands its reference to
// the caller.
PyObject* throw_runtime_error(PyObject*, PyObject* message) {
    return guarded([&]() -> PyObject* {
        const char* text = PyUnicode_AsUTF8(message);
        if (text == nullptr) {
            return nullptr;
        }
        throw std::runtime_error(text);
    });
}

// A fault that interrupts code which had already set a Python error.
PyObject* throw_with_error_set(PyObject*, PyObject*) {
    return guarded([]() -> PyObject* {
        // The KeyError is set first, so guarded meets the throw while a Python error is already
        // pending.
        PyErr_SetString(PyExc_KeyError, "pending");
        throw std::runtime_error("fault after a Python error was set");
    });
}

PyObject* throw_int(PyObject*, PyObject*) {
    // Throws a value that is not a std::exception at all.
    return guarded([]() -> PyObject* { throw 42; });
}

PyObject* throw_bad_alloc(PyObject*, PyObject*) {
    return guarded([]() -> PyObject* { throw std::bad_alloc(); });
}

// map_error(kind, payload) -> the exception object to_py_err makes, not raised.
PyObject* map_error(PyObject*, PyObject* args) {
    const char* kind = nullptr;
    const char* payload = nullptr;
    // "ss" needs exactly two str arguments; otherwise PyArg_ParseTuple sets a TypeError and null
    // is returned.
    if (!PyArg_ParseTuple(args, "ss", &kind, &payload)) {
        return nullptr;
    }
    return guarded([&]() -> PyObject* {
        const std::string k = kind;
        // std::stoi throws on a payload such as "x", and that throw also passes through guarded.
        if (k == "io_os") return difrak::python::to_py_err(IoError::from_os(std::stoi(payload))).release();
        if (k == "io_custom") return difrak::python::to_py_err(IoError::custom(payload)).release();
        if (k == "zip") return difrak::python::to_py_err(ReadError::zip(payload)).release();
        if (k == "parse") return difrak::python::to_py_err(ReadError::parse(payload)).release();
        if (k == "unknown_format") return difrak::python::to_py_err(ReadError::unknown_format()).release();
        if (k == "file_not_found_in_archive") {
            return difrak::python::to_py_err(ReadError::file_not_found_in_archive(payload)).release();
        }
        // Any unrecognised kind raises KeyError with the kind as its message.
        PyErr_SetString(PyExc_KeyError, kind);
        return nullptr;
    });
}

// METH_O passes the one argument as the second parameter and METH_NOARGS passes null there; the
// all-null entry ends the table.
PyMethodDef probe_methods[] = {
    {"throw_runtime_error", throw_runtime_error, METH_O, nullptr},
    {"throw_with_error_set", throw_with_error_set, METH_NOARGS, nullptr},
    {"throw_int", throw_int, METH_NOARGS, nullptr},
    {"throw_bad_alloc", throw_bad_alloc, METH_NOARGS, nullptr},
    {"map_error", map_error, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Size -1 means the module keeps no per-interpreter state.
PyModuleDef probe_module = {
    PyModuleDef_HEAD_INIT, "_fault_probe", nullptr, -1, probe_methods,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__fault_probe() { return PyModule_Create(&probe_module); }
