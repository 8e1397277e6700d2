#pragma once
// The module's functions read(path) and read_bytes(data, filename) as built-in function objects.

#include <Python.h>

namespace difrak::python {

// New built-in function objects bound to `module` (so __module__ is the module's name and
// __self__ the module). Null with an exception set on failure.
PyObject* new_read_function(PyObject* module);
PyObject* new_read_bytes_function(PyObject* module);

}  // namespace difrak::python
