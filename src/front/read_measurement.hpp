#pragma once
// The entry points of difrak_scans: detect the format (unless the caller names it) and run its
// reader.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_source.hpp"
#include "model/scan_error.hpp"

namespace difrak::scans {

// The format of an input from its first bytes (`head`, up to kHeadSize of them) and, to break
// ties, the extension of `name` (a file name or empty). Contents decide first: Bruker and STOE
// magic, ZIP signature (BRML or RASX by their entry names), XML root, RAS and UXD markers, a
// GSAS BANK line, then numeric columns. Nothing when neither contents nor name tell.
inline constexpr std::size_t kHeadSize = 4096;
std::optional<Format> detect_format(std::span<const char> head, std::string_view name);

// Reads `source` (positioned at its start) as `format`, or as the detected format.
ScanResult read_measurement(ByteSource source, std::string_view name,
                            std::optional<Format> format);

// Opens and reads the file at `path`.
ScanResult read_measurement(const std::string& path, std::optional<Format> format);

}  // namespace difrak::scans
