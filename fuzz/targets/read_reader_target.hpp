#pragma once
// Feeds a fuzz input to read_reader under one file-name hint and checks the Pattern invariants.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "front/read_pattern.hpp"

inline int fuzz_read_reader(const std::uint8_t* data, std::size_t size, std::string_view hint) {
    const auto bytes = std::span(reinterpret_cast<const char*>(data), size);
    const auto result = difrak::read_reader(difrak::ByteSource::memory(bytes), hint);
    if (result) {
        const auto& p = *result;
        if (p.x.size() != p.y.size()) __builtin_trap();
        if (p.e && (p.e->empty() || p.e->size() != p.x.size())) __builtin_trap();
    } else if (result.error().message().empty()) {
        __builtin_trap();  // every error has a text
    }
    return 0;
}
