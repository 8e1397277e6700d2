#pragma once
// For readers that decode legacy header text: every text they hand out (metadata, axis, unit,
// error message) must be UTF-8, which the Python layer turns into str.

#include <string>
#include <variant>

#include "base/utf8.hpp"
#include "model/scan_error.hpp"

inline bool meta_is_utf8(const difrak::scans::Meta& meta) {
    for (const auto& [key, value] : meta.entries()) {
        if (!difrak::is_valid_utf8(key)) return false;
        if (const auto* text = std::get_if<std::string>(&value); text && !difrak::is_valid_utf8(*text))
            return false;
    }
    return true;
}

inline void check_text_is_utf8(const difrak::scans::ScanResult& result) {
    if (!result) {
        if (!difrak::is_valid_utf8(result.error().message())) __builtin_trap();
        return;
    }
    if (!meta_is_utf8(result->meta)) __builtin_trap();
    for (const auto& scan : result->scans) {
        if (!meta_is_utf8(scan.meta)) __builtin_trap();
        if (scan.axis && !difrak::is_valid_utf8(*scan.axis)) __builtin_trap();
        if (scan.unit && !difrak::is_valid_utf8(*scan.unit)) __builtin_trap();
    }
}
