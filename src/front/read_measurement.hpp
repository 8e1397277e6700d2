#pragma once
// The entry points of difrak_scans: detect the format (unless the caller names it) and run its
// reader.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_source.hpp"
#include "formats/kit/head.hpp"
#include "model/scan_error.hpp"

namespace difrak::scans {

// The format of an input from its first bytes (`head`, up to kHeadSize of them) and, to break
// ties, the extension of `name` (a file name or empty): the first row of the table of formats
// whose content check claims them, else the format the extension names. Nothing when neither
// contents nor name tell.
std::optional<Format> detect_format(std::span<const char> head, std::string_view name);

// Reads `source` (positioned at its start) as `format`, or as the detected format.
ScanResult read_measurement(ByteSource source, std::string_view name,
                            std::optional<Format> format);

// Opens and reads the file at `path`.
ScanResult read_measurement(const std::string& path, std::optional<Format> format);

}  // namespace difrak::scans
