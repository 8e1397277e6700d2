#pragma once
// Feeds a fuzz input to a difrak_scans reader and checks what every measurement promises: at
// least one scan, as many intensities (and uncertainties, when present) as positions, and a
// text for every error.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "front/read_measurement.hpp"

inline int fuzz_scans_reader(const std::uint8_t* data, std::size_t size, std::string_view name,
                             std::optional<difrak::scans::Format> format) {
    const auto bytes = std::span(reinterpret_cast<const char*>(data), size);
    const auto result =
        difrak::scans::read_measurement(difrak::ByteSource::memory(bytes), name, format);
    if (result) {
        if (result->scans.empty()) __builtin_trap();
        for (const auto& scan : result->scans) {
            if (scan.x.size() != scan.y.size()) __builtin_trap();
            if (scan.e && scan.e->size() != scan.x.size()) __builtin_trap();
        }
    } else if (result.error().message().empty()) {
        __builtin_trap();
    }
    return 0;
}
