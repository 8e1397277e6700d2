#pragma once
// A move-only owner of one strong reference to a Python object, released when the owner goes.
// Used instead of goto-cleanup: every early return drops what was built so far.

#include <Python.h>

#include <utility>

namespace difrak::python {

class OwnedRef {
public:
    OwnedRef() noexcept = default;
    // Takes over a new reference (may be null, as returned by a failed C API call).
    explicit OwnedRef(PyObject* object) noexcept : object_(object) {}
    // Adds a reference to a borrowed object.
    static OwnedRef borrow(PyObject* object) noexcept { return OwnedRef(Py_XNewRef(object)); }

    OwnedRef(OwnedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    OwnedRef& operator=(OwnedRef&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(object_);
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    OwnedRef(const OwnedRef&) = delete;
    OwnedRef& operator=(const OwnedRef&) = delete;
    ~OwnedRef() { Py_XDECREF(object_); }

    PyObject* get() const noexcept { return object_; }
    // Hands the reference to the caller.
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

}  // namespace difrak::python
