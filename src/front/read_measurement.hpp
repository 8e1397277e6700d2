#pragma once
// The entry points of difrak_scans (read_measurement, the format table's public face) are
// declared in <difrak/scans.hpp>; detection by the first bytes is the library's own.

#include <optional>
#include <span>
#include <string_view>

#include <difrak/scans.hpp>

#include "base/byte_source.hpp"
#include "formats/kit/head.hpp"
#include "model/scan_error.hpp"

namespace difrak::scans {

// The format of an input from its first bytes (`head`, up to kHeadSize of them) and, to break
// ties, the extension of `name` (a file name or empty): the first row of the table of formats
// whose content check claims them, else the format the extension names. Nothing when neither
// contents nor name tell.
std::optional<Format> detect_format(std::span<const char> head, std::string_view name);

}  // namespace difrak::scans
