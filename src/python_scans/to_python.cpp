#include "python_scans/to_python.hpp"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "python_scans/float_buffer.hpp"
#include "python/owned_ref.hpp"

namespace difrak::scans::python {
namespace {

using difrak::python::OwnedRef;

PyObject* text(const std::string& value) {
    // Readers keep text as UTF-8; a value that is not is shown with replacement characters.
    return PyUnicode_DecodeUTF8(value.data(), static_cast<Py_ssize_t>(value.size()), "replace");
}

PyObject* optional_text(const std::optional<std::string>& value) {
    return value ? text(*value) : Py_NewRef(Py_None);
}

PyObject* meta_value(const FloatArrays& arrays, MetaValue& value) {
    return std::visit(
        [&arrays](auto& held) -> PyObject* {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, bool>) return PyBool_FromLong(held ? 1 : 0);
            else if constexpr (std::is_same_v<T, std::int64_t>) return PyLong_FromLongLong(held);
            else if constexpr (std::is_same_v<T, double>) return PyFloat_FromDouble(held);
            else if constexpr (std::is_same_v<T, std::string>) return text(held);
            else return new_float_array(arrays, std::move(held));
        },
        value);
}

// The keys of the scan before as str objects, by place: the scans of a file mostly state the
// same keys in the same order, so each key is made once (and its hash worked out once) for all
// of them, not once per scan.
struct PreviousKeys {
    std::vector<Meta::Entry> entries;  // that scan's entries, their values handed over already
    std::vector<OwnedRef> texts;       // entries[i].first as a str
};

PyObject* meta_dict(const FloatArrays& arrays, Meta& meta, PreviousKeys* previous = nullptr) {
    OwnedRef dict(PyDict_New());
    if (!dict) return nullptr;
    std::vector<Meta::Entry> entries = meta.take();
    std::vector<OwnedRef> texts;
    if (previous != nullptr) texts.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto& [key, value] = entries[i];
        const bool known = previous != nullptr && i < previous->entries.size() &&
                           previous->entries[i].first == key;
        OwnedRef name = known ? OwnedRef::borrow(previous->texts[i].get()) : OwnedRef(text(key));
        OwnedRef item(meta_value(arrays, value));
        if (!name || !item || PyDict_SetItem(dict.get(), name.get(), item.get()) < 0)
            return nullptr;
        if (previous != nullptr) texts.push_back(std::move(name));
    }
    if (previous != nullptr) {
        previous->entries = std::move(entries);
        previous->texts = std::move(texts);
    }
    return dict.release();
}

PyObject* scan_tuple(const FloatArrays& arrays, Scan& scan, PreviousKeys* previous) {
    OwnedRef x(new_float_array(arrays, std::move(scan.x)));
    if (!x) return nullptr;
    OwnedRef y(new_float_array(arrays, std::move(scan.y)));
    if (!y) return nullptr;
    OwnedRef e(scan.e ? new_float_array(arrays, std::move(*scan.e)) : Py_NewRef(Py_None));
    if (!e) return nullptr;
    OwnedRef axis(optional_text(scan.axis));
    OwnedRef unit(optional_text(scan.unit));
    OwnedRef meta(meta_dict(arrays, scan.meta, previous));
    if (!axis || !unit || !meta) return nullptr;
    return PyTuple_Pack(6, x.get(), y.get(), e.get(), axis.get(), unit.get(), meta.get());
}

}  // namespace

PyObject* to_python(Measurement&& measurement, const FloatArrays& arrays) {
    const std::string_view name = format_name(measurement.format);
    OwnedRef format(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
    OwnedRef meta(meta_dict(arrays, measurement.meta));
    OwnedRef scans(PyList_New(static_cast<Py_ssize_t>(measurement.scans.size())));
    if (!format || !meta || !scans) return nullptr;
    Py_ssize_t index = 0;
    PreviousKeys previous;  // of use from the second scan on
    PreviousKeys* const reuse = measurement.scans.size() > 1 ? &previous : nullptr;
    for (Scan& scan : measurement.scans) {
        PyObject* item = scan_tuple(arrays, scan, reuse);
        if (item == nullptr) return nullptr;
        PyList_SET_ITEM(scans.get(), index++, item);
    }
    return PyTuple_Pack(3, format.get(), meta.get(), scans.get());
}

}  // namespace difrak::scans::python
