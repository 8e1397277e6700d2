#pragma once
// The Python class Pattern: an immutable wrapper around one Pattern record, with the read-only
// attributes x, y and e. Instances come only from read and read_bytes.

#include <Python.h>

#include "model/pattern.hpp"

namespace difrak::python {

// The class object, made from its PyType_Spec on first use and kept for the process.
// Borrowed; null with an exception set when it cannot be made.
PyObject* pattern_type();

// A new instance that takes over `pattern`. Null with an exception set on failure, in which case
// the record is left with the caller, which releases it.
PyObject* new_pattern_object(Pattern&& pattern);

}  // namespace difrak::python
