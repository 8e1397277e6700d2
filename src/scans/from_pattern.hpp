#pragma once
// A measurement of one scan from difrak's reading of a file: the first reading of a format in
// difrak_scans, until its own reader replaces it.

#include <utility>

#include "lib/read_error.hpp"
#include "lib/read.hpp"
#include "scan_error.hpp"

namespace difrak::scans {

inline ScanResult from_pattern(ReadResult read, Format format) {
    if (!read) {
        const ReadError& error = read.error();
        if (error.kind() == ReadError::Kind::Io && error.io().os_error() != 0) {
            return std::unexpected(ScanError(error.io()));
        }
        return std::unexpected(ScanError::format(format, error.message()));
    }
    Measurement measurement;
    measurement.format = format;
    Scan scan;
    scan.x = std::move(read->x);
    scan.y = std::move(read->y);
    scan.e = std::move(read->e);
    measurement.scans.push_back(std::move(scan));
    return measurement;
}

}  // namespace difrak::scans
