#pragma once
// The table of formats that difrak_scans reads: one row per format, in detection order. Every
// other list of formats (names, detection, the extensions that break its ties, dispatch, the
// Python module's FORMATS, the command line's walk, the fuzz targets' seeds) is derived from it,
// so a new format is a folder (its reader and content check) and a row.

#include <optional>
#include <span>
#include <string_view>

#include "base/byte_source.hpp"
#include "formats/kit/head.hpp"
#include "model/measurement.hpp"
#include "model/scan_error.hpp"

namespace difrak::formats {

using scans::Format;

struct FormatRow {
    Format format;
    std::string_view name;  // as users write it, also the name of its folder's reader
    // Lower-case extensions that name the format: they decide where contents leave a choice.
    std::span<const std::string_view> extensions;
    // Extensions its files often carry without naming it ("raw", "dat"): walked, not decisive.
    std::span<const std::string_view> also_seen_as;
    scans::ScanResult (*read)(ByteSource source);
    // Whether an input's first bytes are this format's (asked in the table's order).
    scans::Claim (*claims)(const scans::Head& head);
    // The fuzz target that reads this format alone.
    std::string_view fuzz_target;
    // Folders of the real-file collection that hold files of this format.
    std::span<const std::string_view> real_folders;
};

// Every row, in detection order, which is also the order of the Format enumeration.
std::span<const FormatRow> format_table();

const FormatRow& row_of(Format format);
// The row named `name` exactly, or nothing.
const FormatRow* row_named(std::string_view name);
// The format a lower-case extension names, or nothing (also nothing for "raw", "dat", ...).
std::optional<Format> format_named_by(std::string_view extension);

}  // namespace difrak::formats
