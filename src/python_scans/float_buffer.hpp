#pragma once
// numpy arrays over vectors of doubles without a copy: a small object owns the vector and lends
// its memory read-only through the buffer protocol; numpy.frombuffer makes the array, which keeps
// that owner alive for as long as the array lives.

#include <Python.h>

#include <vector>

namespace difrak::scans::python {

// Creates the owner type and looks up numpy.frombuffer. False with an exception set on failure.
bool init_float_arrays();

// A new read-only float64 array that owns `values`, or null with an exception set.
PyObject* new_float_array(std::vector<double>&& values);

}  // namespace difrak::scans::python
