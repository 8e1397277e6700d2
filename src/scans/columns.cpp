// Column text as difrak_scans reads it (xy, xye and csv): the rules of column_text.hpp, line
// by line, with the same row rule as difrak's column reader, so both give the same numbers.
//
//   "# Wavelength: 1.5406"  -> meta Wavelength 1.5406, wavelength 1.5406 (Å)
//   "10.00 167.00 12.60"    -> x 10, y 167, e 12.6

#include <string>
#include <string_view>

#include "column_text.hpp"
#include "lib/line_reader.hpp"
#include "lib/text.hpp"
#include "readers.hpp"

namespace difrak::scans {
namespace {

ScanResult read_columns(ByteSource source, Format format, bool commas_separate) {
    Measurement measurement;
    measurement.format = format;
    ColumnText columns(commas_separate);
    std::size_t line_number = 0;
    LineReader lines(std::move(source));
    for (;;) {
        auto line = lines.next();
        if (!line) {
            const IoError& error = line.error();
            if (error.os_error() != 0) return std::unexpected(ScanError(error));
            return std::unexpected(ScanError::format(
                format, error.text() + " (line " + std::to_string(line_number + 1) + ")"));
        }
        if (!*line) break;
        ++line_number;
        const std::string_view text = trim(**line);
        if (!text.empty()) columns.take(text, measurement.meta);
    }
    if (columns.points() == 0) {
        return std::unexpected(ScanError::format(
            format, "no rows of numbers in " + std::to_string(line_number) + " lines"));
    }
    measurement.scans.push_back(std::move(columns).finish());
    return measurement;
}

}  // namespace

ScanResult read_xy(ByteSource source) { return read_columns(std::move(source), Format::xy, false); }
ScanResult read_xye(ByteSource source) {
    return read_columns(std::move(source), Format::xye, false);
}
ScanResult read_csv(ByteSource source) { return read_columns(std::move(source), Format::csv, true); }

}  // namespace difrak::scans
