#pragma once
// Reading a metadata value in a test of difrak_scans.

#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "model/measurement.hpp"

namespace difrak::scans {

// The value of `key` as a T; a test failure, and an empty T, when it is missing or of another
// type.
template <typename T>
const T& meta_of(const Meta& meta, std::string_view key) {
    static const T empty{};
    const MetaValue* value = meta.find(key);
    if (value == nullptr || !std::holds_alternative<T>(*value)) {
        ADD_FAILURE() << key << (value == nullptr ? " is missing" : " has another type");
        return empty;
    }
    return std::get<T>(*value);
}

}  // namespace difrak::scans
