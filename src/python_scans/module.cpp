// The native part of difrak_scans: PyInit__native, its reading function and the writers' rows.
//
//   _native.read(source, name, format) -> (format, meta, [(x, y, e, axis, unit, meta), ...])
//   _native.read_all(sources, format) -> [what read gives, or the exception it raises, ...]:
//     sources (paths or bytes-like, named "") read in order with the lock released once for
//     them, up to the first whose arrays bring those read to kBatchArrayBytes: fewer outcomes
//     than sources say where it stopped
//   _native.FORMATS: ((name, extensions, also_seen_as), ...), the table of formats in its order
//   _native.column_text(columns, decimals, separator) -> bytes: rows of text for the writers
//     (column_text.hpp)
//   _native.detect(head, name) -> format name or None: detection alone, on an input's first bytes
//   _native.__version__: the distribution's version
//
// `source` is a path (str) or an object with the buffer protocol, read where it lies. `name`
// (str) helps detection by its extension; `format` is a format name or None to detect it. The
// interpreter lock is released while the input is read and parsed.
//
// Failures: an operating-system error raises the matching OSError subclass (FileNotFoundError,
// PermissionError, ...) with errno and the file name set; contents that no reader accepts raise
// FormatError (a ValueError) with the parts of the error as attributes: `format`, `entry`,
// `line`, `byte`; running out of memory raises MemoryError. C++ exceptions never leave the module.

#include <Python.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "python_scans/column_text.hpp"
#include "python_scans/float_buffer.hpp"
#include "formats/registry.hpp"
#include "python/owned_ref.hpp"
#include "front/read_measurement.hpp"
#include "python_scans/released_lock.hpp"
#include "python_scans/to_python.hpp"

namespace difrak::scans::python {
namespace {

using difrak::python::OwnedRef;

// Per module object (each import in each interpreter has its own): set when the module is
// executed and only read after that, so threads share it without a lock.
struct ModuleState {
    PyObject* format_error;  // the FormatError class
    FloatArrays arrays;
};

ModuleState& state_of(PyObject* module) {
    return *static_cast<ModuleState*>(PyModule_GetState(module));
}

// FormatError's attributes: `format` (the refusing reader's format name), `entry` (the archive
// entry), `line` and `byte` (where the reading stopped); None where the error has none.
constexpr const char* kWhereNames[] = {"format", "entry", "line", "byte"};

OwnedRef text_or_none(std::string_view text) {
    if (text.empty()) return OwnedRef::borrow(Py_None);
    return OwnedRef(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

OwnedRef number_or_none(const std::optional<std::uint64_t>& number) {
    if (!number) return OwnedRef::borrow(Py_None);
    return OwnedRef(PyLong_FromUnsignedLongLong(*number));
}

bool set_where(PyObject* instance, const ScanError& error) {
    const Where& where = error.where();
    OwnedRef values[] = {
        text_or_none(error.format() ? format_name(*error.format()) : std::string_view()),
        text_or_none(where.entry),
        number_or_none(where.line),
        number_or_none(where.byte),
    };
    for (std::size_t i = 0; i < std::size(kWhereNames); ++i) {
        if (!values[i] || PyObject_SetAttrString(instance, kWhereNames[i], values[i].get()) < 0)
            return false;
    }
    return true;
}

PyObject* raise_scan_error(PyObject* format_error, const ScanError& error, PyObject* path) {
    if (error.kind() == ScanError::Kind::Io && error.io().os_error() != 0) {
        errno = error.io().os_error();
        return path != nullptr ? PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path)
                               : PyErr_SetFromErrno(PyExc_OSError);
    }
    const std::string message = error.message();
    OwnedRef instance(PyObject_CallFunction(format_error, "s#", message.data(),
                                            static_cast<Py_ssize_t>(message.size())));
    if (!instance || !set_where(instance.get(), error)) return nullptr;
    PyErr_SetObject(format_error, instance.get());
    return nullptr;
}

// A read-only export of an object's bytes, released when it goes. The export keeps the memory in
// place (a bytearray cannot resize meanwhile).
class BufferExport {
public:
    explicit BufferExport(PyObject* object)
        : held_(PyObject_GetBuffer(object, &view_, PyBUF_SIMPLE) == 0) {}
    ~BufferExport() {
        if (held_) PyBuffer_Release(&view_);
    }
    BufferExport(const BufferExport&) = delete;
    BufferExport& operator=(const BufferExport&) = delete;

    explicit operator bool() const { return held_; }
    std::span<const char> bytes() const {
        return {static_cast<const char*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }

private:
    Py_buffer view_{};
    bool held_;
};

std::optional<std::string> utf8_of(PyObject* text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) return std::nullopt;
    return std::string(data, static_cast<std::size_t>(size));
}

// The format a `format` argument names: nullopt in `format` for None. False with an exception
// set for anything else.
bool format_argument(PyObject* format_object, std::optional<Format>& format) {
    if (format_object == Py_None) return true;
    if (!PyUnicode_Check(format_object)) {
        PyErr_SetString(PyExc_TypeError, "format must be a str or None");
        return false;
    }
    const auto format_text = utf8_of(format_object);
    if (!format_text) return false;
    format = format_from_name(*format_text);
    if (!format) {
        PyErr_Format(PyExc_ValueError, "unknown format %R", format_object);
        return false;
    }
    return true;
}

// One source made ready to be read without the lock: a path in the file system's encoding, or
// the exported bytes of a bytes-like object.
struct PreparedSource {
    PyObject* source = nullptr;  // borrowed: for an OSError's file name
    std::optional<std::string> path;
    std::unique_ptr<BufferExport> view;
};

bool prepare_source(PyObject* source, PreparedSource& prepared) {
    prepared.source = source;
    if (PyUnicode_Check(source)) {
        // The file system's encoding, so that names the OS gave undecodable still open.
        OwnedRef encoded(PyUnicode_EncodeFSDefault(source));
        if (!encoded) return false;
        std::string path(PyBytes_AS_STRING(encoded.get()),
                         static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
        if (path.find('\0') != std::string::npos) {
            PyErr_SetString(PyExc_ValueError, "embedded null byte");
            return false;
        }
        prepared.path = std::move(path);
        return true;
    }
    prepared.view = std::make_unique<BufferExport>(source);
    return static_cast<bool>(*prepared.view);
}

// Reads a prepared source; called with the lock released.
ScanResult read_prepared(const PreparedSource& prepared, std::string_view name,
                         std::optional<Format> format) {
    if (prepared.path) return read_measurement(*prepared.path, format);
    return read_measurement(ByteSource::memory(prepared.view->bytes()), name, format);
}

// What a read gives the caller: the measurement's values, or null with its error raised.
PyObject* outcome_of(const ModuleState& state, ScanResult&& result, const PreparedSource& prepared) {
    if (!result) {
        return raise_scan_error(state.format_error, result.error(),
                                prepared.path ? prepared.source : nullptr);
    }
    return to_python(std::move(*result), state.arrays);
}

PyObject* read_impl(const ModuleState& state, PyObject* source, PyObject* name_object,
                    PyObject* format_object) {
    if (!PyUnicode_Check(name_object)) {
        PyErr_SetString(PyExc_TypeError, "name must be a str");
        return nullptr;
    }
    const auto name = utf8_of(name_object);
    if (!name) return nullptr;
    std::optional<Format> format;
    if (!format_argument(format_object, format)) return nullptr;
    PreparedSource prepared;
    if (!prepare_source(source, prepared)) return nullptr;
    std::optional<ScanResult> result;
    {
        // The lock is taken back before a bytes-like source's export is released.
        const ReleasedLock released;
        result.emplace(read_prepared(prepared, *name, format));
    }
    return outcome_of(state, std::move(*result), prepared);
}

// The exception raised just now, taken as an object (a new reference) and cleared.
PyObject* raised_exception() {
#if PY_VERSION_HEX >= 0x030C0000
    return PyErr_GetRaisedException();
#else
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return value;
#endif
}

// Many sources read one after the other with the lock released once for all of them, not once
// a source: a pool of threads reading small files otherwise spends its time handing the lock
// back and forth. Each source's outcome is what read() returns for it or the exception it
// would raise, in the sources' order; the call itself fails only on arguments that are no list.
// The reading stops after the source whose arrays bring the bytes read to kBatchArrayBytes, so
// that a call over large files holds one file's arrays past that, not all of them: the caller
// passes the rest again.
constexpr std::size_t kBatchArrayBytes = std::size_t{8} << 20;

std::size_t array_bytes(const ScanResult& result) {
    if (!result) return 0;
    std::size_t values = 0;
    for (const Scan& scan : result->scans)
        values += scan.x.size() + scan.y.size() + (scan.e ? scan.e->size() : 0);
    return values * sizeof(double);
}

PyObject* read_all_impl(const ModuleState& state, PyObject* sources_object, PyObject* format_object) {
    std::optional<Format> format;
    if (!format_argument(format_object, format)) return nullptr;
    OwnedRef sources(PySequence_Fast(sources_object, "sources must be a sequence"));
    if (!sources) return nullptr;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(sources.get());
    PyObject** const items = PySequence_Fast_ITEMS(sources.get());
    OwnedRef outcomes(PyList_New(count));
    if (!outcomes) return nullptr;

    const auto n = static_cast<std::size_t>(count);
    std::vector<PreparedSource> prepared(n);
    std::vector<bool> ready(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        ready[i] = prepare_source(items[i], prepared[i]);
        if (!ready[i]) {
            PyObject* error = raised_exception();
            if (error == nullptr) return nullptr;
            PyList_SET_ITEM(outcomes.get(), static_cast<Py_ssize_t>(i), error);
        }
    }
    std::vector<std::optional<ScanResult>> results(n);
    std::vector<bool> out_of_memory(n, false);
    std::size_t read = n;  // the sources read: all, or those up to the one that filled the budget
    {
        const ReleasedLock released;
        std::size_t held = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!ready[i]) continue;
            try {
                results[i].emplace(read_prepared(prepared[i], "", format));
            } catch (const std::bad_alloc&) {
                out_of_memory[i] = true;
                continue;
            }
            held += array_bytes(*results[i]);
            if (held >= kBatchArrayBytes) {
                read = i + 1;
                break;
            }
        }
    }
    if (read < n && PyList_SetSlice(outcomes.get(), static_cast<Py_ssize_t>(read), count, nullptr) < 0)
        return nullptr;
    for (std::size_t i = 0; i < read; ++i) {
        if (!ready[i]) continue;
        PyObject* outcome = out_of_memory[i]
                                ? PyErr_NoMemory()
                                : outcome_of(state, std::move(*results[i]), prepared[i]);
        results[i].reset();  // each measurement's memory goes as soon as it is handed over
        if (outcome == nullptr) {
            outcome = raised_exception();
            if (outcome == nullptr) return nullptr;
        }
        PyList_SET_ITEM(outcomes.get(), static_cast<Py_ssize_t>(i), outcome);
    }
    return outcomes.release();
}

PyObject* read_function(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 3) {
        PyErr_SetString(PyExc_TypeError, "read() takes exactly 3 arguments");
        return nullptr;
    }
    try {
        return read_impl(state_of(module), args[0], args[1], args[2]);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "difrak_scans: internal error");
        return nullptr;
    }
}

PyObject* read_all_function(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "read_all() takes exactly 2 arguments");
        return nullptr;
    }
    try {
        return read_all_impl(state_of(module), args[0], args[1]);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "difrak_scans: internal error");
        return nullptr;
    }
}

// What read() would detect from an input's first bytes and its name, without reading it: the
// command line and read_many walk folders for the files some reader claims.
PyObject* detect_function(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "detect() takes exactly 2 arguments");
        return nullptr;
    }
    if (!PyUnicode_Check(args[1])) {
        PyErr_SetString(PyExc_TypeError, "name must be a str");
        return nullptr;
    }
    try {
        const auto name = utf8_of(args[1]);
        if (!name) return nullptr;
        const BufferExport view(args[0]);
        if (!view) return nullptr;
        std::span<const char> head = view.bytes();
        if (head.size() > kHeadSize) head = head.first(kHeadSize);
        const auto format = detect_format(head, *name);
        if (!format) Py_RETURN_NONE;
        const std::string_view text = format_name(*format);
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "difrak_scans: internal error");
        return nullptr;
    }
}

PyMethodDef methods[] = {
    {"read", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(read_function)),
     METH_FASTCALL, PyDoc_STR("read(source, name, format) -> (format, meta, scans)")},
    {"read_all", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(read_all_function)),
     METH_FASTCALL, PyDoc_STR("read_all(sources, format) -> [(format, meta, scans) or exception, ...]")},
    {"column_text", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(column_text)),
     METH_FASTCALL, PyDoc_STR("column_text(columns, decimals, separator) -> bytes")},
    {"detect", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(detect_function)),
     METH_FASTCALL, PyDoc_STR("detect(head, name) -> format name or None")},
    {nullptr, nullptr, 0, nullptr},
};

// The table of formats as tuples of strings: the package derives its names and the command
// line its walk from it.
PyObject* table_of_formats() {
    const auto texts = [](std::span<const std::string_view> names) -> PyObject* {
        OwnedRef tuple(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
        if (!tuple) return nullptr;
        for (std::size_t i = 0; i < names.size(); ++i) {
            PyObject* text = PyUnicode_FromStringAndSize(names[i].data(),
                                                         static_cast<Py_ssize_t>(names[i].size()));
            if (text == nullptr) return nullptr;
            PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), text);
        }
        return tuple.release();
    };
    const auto table = formats::format_table();
    OwnedRef rows(PyTuple_New(static_cast<Py_ssize_t>(table.size())));
    if (!rows) return nullptr;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const formats::FormatRow& row = table[i];
        OwnedRef name(PyUnicode_FromStringAndSize(row.name.data(),
                                                  static_cast<Py_ssize_t>(row.name.size())));
        OwnedRef extensions(texts(row.extensions));
        OwnedRef also(texts(row.also_seen_as));
        if (!name || !extensions || !also) return nullptr;
        PyObject* entry = PyTuple_Pack(3, name.get(), extensions.get(), also.get());
        if (entry == nullptr) return nullptr;
        PyTuple_SET_ITEM(rows.get(), static_cast<Py_ssize_t>(i), entry);
    }
    return rows.release();
}

int exec_module(PyObject* module) {
    ModuleState& state = state_of(module);
    if (!init_float_arrays(module, state.arrays)) return -1;
    state.format_error = PyErr_NewExceptionWithDoc(
        "difrak_scans.FormatError",
        "The contents of an input are damaged, inconsistent or of no known format.",
        PyExc_ValueError, nullptr);
    if (state.format_error == nullptr ||
        PyModule_AddObjectRef(module, "FormatError", state.format_error) < 0)
        return -1;
    // Errors raised without a place (by the Python layer) read None for each part.
    for (const char* name : kWhereNames) {
        if (PyObject_SetAttrString(state.format_error, name, Py_None) < 0) return -1;
    }
    OwnedRef table(table_of_formats());
    if (!table || PyModule_AddObjectRef(module, "FORMATS", table.get()) < 0) return -1;
    return PyModule_AddStringConstant(module, "__version__", DIFRAK_VERSION);
}

int traverse_module(PyObject* module, visitproc visit, void* arg) {
    ModuleState& state = state_of(module);
    Py_VISIT(state.format_error);
    return traverse_float_arrays(state.arrays, visit, arg);
}

int clear_module(PyObject* module) {
    ModuleState& state = state_of(module);
    Py_CLEAR(state.format_error);
    clear_float_arrays(state.arrays);
    return 0;
}

void free_module(void* module) { clear_module(static_cast<PyObject*>(module)); }

// Multi-phase initialisation: the module keeps no process-wide Python object, so every import
// (a sub-interpreter's, or a second one of the same file) makes a module of its own. No global
// lock is needed: the state above is read-only once executed, a read works on its own objects
// with the lock released, a bytes-like source stays exported for the whole read (BufferExport:
// another thread's resize or release of it fails meanwhile), and the arrays' memory is never
// written after it is handed to numpy.
PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "difrak_scans._native",
    PyDoc_STR("Native readers of difrak_scans; use the difrak_scans package."),
    sizeof(ModuleState),
    methods,
    slots,
    traverse_module,
    clear_module,
    free_module,
};

}  // namespace
}  // namespace difrak::scans::python

PyMODINIT_FUNC PyInit__native() { return PyModuleDef_Init(&difrak::scans::python::module_def); }
