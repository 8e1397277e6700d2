#include "python/functions.hpp"

#include <array>
#include <string>
#include <utility>

#include "python/arguments.hpp"
#include "python/errors.hpp"
#include "front/read_pattern.hpp"
#include "python/owned_ref.hpp"
#include "python/pattern_type.hpp"

namespace difrak::python {
namespace {

constexpr std::array<const char*, 1> kReadParameters = {"path"};
constexpr std::array<const char*, 2> kReadBytesParameters = {"data", "filename"};
constexpr Signature kRead = {"read", kReadParameters};
constexpr Signature kReadBytes = {"read_bytes", kReadBytesParameters};

// A new Pattern object for a result, or the mapped exception raised.
PyObject* finish(ReadResult result) {
    if (!result) {
        return raise(to_py_err(std::move(result.error())));
    }
    return new_pattern_object(std::move(*result));
}

PyObject* read_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        std::array<PyObject*, kReadParameters.size()> bound;
        if (!bind_arguments(kRead, args, nargs, kwnames, bound)) {
            return nullptr;
        }
        const auto path = str_argument(kReadParameters[0], bound[0]);
        if (!path) {
            return nullptr;
        }
        return finish(difrak::read(std::string(*path)));
    });
}

PyObject* read_bytes_function(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        std::array<PyObject*, kReadBytesParameters.size()> bound;
        if (!bind_arguments(kReadBytes, args, nargs, kwnames, bound)) {
            return nullptr;
        }
        const auto data = bytes_argument(kReadBytesParameters[0], bound[0]);
        if (!data) {
            return nullptr;
        }
        const auto filename = str_argument(kReadBytesParameters[1], bound[1]);
        if (!filename) {
            return nullptr;
        }
        // The source reads the bytes object's own buffer; the caller's argument keeps it alive
        // for the whole call, and the source is gone when read_reader returns.
        return finish(difrak::read_reader(ByteSource::memory(*data), *filename));
    });
}

// The first lines of each docstring are the signature that __text_signature__ reports.
PyMethodDef read_def = {
    "read",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(read_function)),
    METH_FASTCALL | METH_KEYWORDS,
    PyDoc_STR("read(path)\n--\n\nLoad a pattern from a file path."),
};

PyMethodDef read_bytes_def = {
    "read_bytes",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(read_bytes_function)),
    METH_FASTCALL | METH_KEYWORDS,
    PyDoc_STR("read_bytes(data, filename)\n--\n\nLoad a pattern from raw bytes with a filename hint."),
};

PyObject* new_function(PyMethodDef* definition, PyObject* module) {
    OwnedRef module_name(PyModule_GetNameObject(module));
    if (!module_name) {
        return nullptr;
    }
    return PyCFunction_NewEx(definition, module, module_name.get());
}

}  // namespace

PyObject* new_read_function(PyObject* module) { return new_function(&read_def, module); }

PyObject* new_read_bytes_function(PyObject* module) {
    return new_function(&read_bytes_def, module);
}

}  // namespace difrak::python
