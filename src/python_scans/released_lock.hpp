#pragma once
// The interpreter lock released for the life of an object and taken back when it goes, on an
// exception's way out too: whatever a read throws (out of memory, a thread that cannot start)
// reaches the module's catch with this thread's state restored, as raising an error needs.

#include <Python.h>

namespace difrak::scans::python {

class ReleasedLock {
public:
    ReleasedLock() noexcept : state_(PyEval_SaveThread()) {}
    ~ReleasedLock() { PyEval_RestoreThread(state_); }
    ReleasedLock(const ReleasedLock&) = delete;
    ReleasedLock& operator=(const ReleasedLock&) = delete;

private:
    PyThreadState* state_;
};

}  // namespace difrak::scans::python
