#pragma once
// An operating-system failure behind an error of the XML or ZIP reader: readers report it as the
// I/O error it is (with its errno), not as damaged contents. Failures of the containers' own
// checks (a checksum, inflating) carry no operating-system error.

#include <optional>

#include "model/scan_error.hpp"
#include "xml/errors.hpp"
#include "zip/error.hpp"

namespace difrak::scans {

inline std::optional<ScanError> os_failure(const std::optional<IoError>& io) {
    if (io && io->os_error() != 0) return ScanError(*io);
    return std::nullopt;
}

inline std::optional<ScanError> os_failure(const xml::Error& error) { return os_failure(error.io()); }

inline std::optional<ScanError> os_failure(const zip::ZipError& error) { return os_failure(error.io()); }

}  // namespace difrak::scans
