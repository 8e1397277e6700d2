#pragma once
// Argument binding for functions called with the fast calling convention (positional values
// followed by keyword values named in `kwnames`). Every parameter may be given by position or
// by keyword and all are required. Failures raise TypeError with the interpreter's usual texts.

#include <Python.h>

#include <optional>
#include <span>
#include <string_view>

namespace difrak::python {

struct Signature {
    const char* function;                    // the function's __name__, e.g. "read"
    std::span<const char* const> parameters; // in order
};

// Fills `bound` (one slot per parameter) with borrowed references to the arguments. Returns
// false with a TypeError set when there are too many positional arguments, an unknown or
// repeated keyword, or a missing parameter; these are checked in that order.
bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, std::span<PyObject*> bound);

// The UTF-8 text of a str argument (or of a subclass), valid while `value` lives. Empty with a
// TypeError set for another type, or with UnicodeEncodeError set for a str that has no UTF-8
// form (lone surrogates).
std::optional<std::string_view> str_argument(const char* parameter, PyObject* value);

// The buffer of a bytes argument (or of a subclass), not copied. Empty with a TypeError set for
// any other type, bytearray and memoryview included.
std::optional<std::span<const char>> bytes_argument(const char* parameter, PyObject* value);

}  // namespace difrak::python
