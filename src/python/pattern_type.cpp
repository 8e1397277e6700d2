#include "python/pattern_type.hpp"

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "python/errors.hpp"
#include "python/owned_ref.hpp"

namespace difrak::python {
namespace {

struct PatternObject {
    PyObject_HEAD
    Pattern pattern;  // built in place by new_pattern_object, destroyed by pattern_dealloc
};

const Pattern& record_of(PyObject* self) {
    return reinterpret_cast<PatternObject*>(self)->pattern;
}

// A new list with one float per value; the list is filled in place, item by item.
PyObject* float_list(const std::vector<double>& values) {
    const auto size = static_cast<Py_ssize_t>(values.size());
    OwnedRef list(PyList_New(size));
    if (!list) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject* item = PyFloat_FromDouble(values[static_cast<std::size_t>(i)]);
        if (item == nullptr) {
            return nullptr;  // the unfilled slots are null, which list deallocation allows
        }
        PyList_SET_ITEM(list.get(), i, item);
    }
    return list.release();
}

PyObject* get_x(PyObject* self, void*) {
    return guarded([&] { return float_list(record_of(self).x); });
}

PyObject* get_y(PyObject* self, void*) {
    return guarded([&] { return float_list(record_of(self).y); });
}

PyObject* get_e(PyObject* self, void*) {
    return guarded([&]() -> PyObject* {
        const auto& e = record_of(self).e;
        return e ? float_list(*e) : Py_NewRef(Py_None);
    });
}

void pattern_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<PatternObject*>(self)->pattern.~Pattern();
    type->tp_free(self);
    Py_DECREF(type);  // instances of a heap type hold a reference to it
}

// No setters: assigning or deleting raises the interpreter's AttributeError for read-only
// attributes.
PyGetSetDef pattern_getset[] = {
    {"x", get_x, nullptr, PyDoc_STR("The x-axis values (e.g., 2-theta or Q)."), nullptr},
    {"y", get_y, nullptr, PyDoc_STR("The y-axis values (intensity)."), nullptr},
    {"e", get_e, nullptr, PyDoc_STR("The uncertainty/error values, if available."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot pattern_slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "Represents a diffraction pattern with position, intensity, and optional error.")},
    {Py_tp_getset, pattern_getset},
    {Py_tp_dealloc, reinterpret_cast<void*>(pattern_dealloc)},
    {0, nullptr},
};

// Not a base type, no instance dict or weak references, and not tracked by the cycle collector:
// an instance holds no Python references. DISALLOW_INSTANTIATION leaves tp_new unset, so calling
// the class raises TypeError.
PyType_Spec pattern_spec = {
    "builtins.Pattern",
    static_cast<int>(sizeof(PatternObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    pattern_slots,
};

}  // namespace

PyObject* pattern_type() {
    static PyObject* type = nullptr;
    if (type == nullptr) {
        type = PyType_FromSpec(&pattern_spec);
    }
    return type;
}

PyObject* new_pattern_object(Pattern&& pattern) {
    auto* type = reinterpret_cast<PyTypeObject*>(pattern_type());
    if (type == nullptr) {
        return nullptr;
    }
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        return nullptr;
    }
    new (&reinterpret_cast<PatternObject*>(self)->pattern) Pattern(std::move(pattern));
    return self;
}

}  // namespace difrak::python
