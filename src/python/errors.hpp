#pragma once
// How failures leave the module: a ReadError becomes OSError or ValueError, and a C++ exception
// caught at a boundary becomes MemoryError or the internal-fault exception. Nothing else raises.

#include <Python.h>

#include "model/read_error.hpp"
#include "python/owned_ref.hpp"

namespace difrak::python {

// The exception for `error`, made but not raised: OSError for Io, ValueError for every other
// kind, each with the error's message text as its only argument. Null with the interpreter's
// exception set when the object cannot be made.
OwnedRef to_py_err(ReadError error);

// Raises `exception` as it is (no __cause__, no __context__ added). Returns null for the caller
// to hand back to the interpreter; a null `exception` leaves the error already set in place.
PyObject* raise(OwnedRef exception) noexcept;

// Turns the C++ exception being handled into a Python exception: std::bad_alloc into MemoryError,
// anything else into the internal-fault exception after a report on standard error. Call it only
// from inside a catch block. A failure while doing so aborts the process.
void raise_current_exception() noexcept;

// Runs `body` (returning a new reference or null with an exception set) so that no C++ exception
// reaches the interpreter. Every entry point the interpreter calls goes through here.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        raise_current_exception();
        return nullptr;
    }
}

}  // namespace difrak::python
