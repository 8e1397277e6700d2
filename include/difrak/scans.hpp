#pragma once
// difrak_scans' reading: every scan of a diffraction file with its metadata, the format detected
// from the contents (the file name's extension breaking ties) or named by the caller.
//
//     const difrak::scans::ScanResult measurement = difrak::scans::read_measurement("run.brml");
//     if (!measurement) return report(measurement.error().message());
//     for (const difrak::scans::Scan& scan : measurement->scans) use(scan.x, scan.y);
//
// Bytes already in memory are read where they lie:
//
//     difrak::scans::read_measurement(difrak::ByteSource::memory(bytes), "run.brml");
//
// Every reading function returns its failure as a value: nothing in a file, however damaged,
// makes it throw or crash. This header and the three it includes (<difrak/bytes.hpp>,
// <difrak/measurement.hpp>, <difrak/scan_error.hpp>) need only the standard library (C++23); link
// the target difrak::core.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <difrak/bytes.hpp>
#include <difrak/measurement.hpp>
#include <difrak/scan_error.hpp>

namespace difrak::scans {

// ---- The formats ---------------------------------------------------------------------------

// One row of the table of formats.
struct FormatInfo {
    Format format{};
    std::string_view name;                           // as format_name gives it
    std::span<const std::string_view> extensions;    // lower-case extensions that name the format
    std::span<const std::string_view> also_seen_as;  // extensions its files carry without naming
                                                     // it ("raw", "dat")
};

// Every format read, in detection order (the order of Format).
std::span<const FormatInfo> formats();

// ---- Reading -------------------------------------------------------------------------------

// Reads `source` (positioned at its start) as `format`, or, without one, as the format detected
// from its first bytes and the extension of `name` (a file name, or empty). The source is taken
// over and released before the call returns.
ScanResult read_measurement(ByteSource source, std::string_view name,
                            std::optional<Format> format = std::nullopt);

// Opens and reads the file at `path`; an open failure is a ScanError of kind Io.
ScanResult read_measurement(const std::string& path, std::optional<Format> format = std::nullopt);

}  // namespace difrak::scans
