// GSAS text reader.
//
// A bank line starts with the four bytes "BANK". The first bank line with at least seven
// white-space fields is the header; fields 6 and 7 are the start and the step in hundredths of
// the x unit. Every number on the lines after it, up to the next bank line, is an intensity:
//
//   BANK 1 2000 200 CONST 1000 2 0 0      start 10.0, step 0.02
//       162     178 abc 190               y 162, 178, 190 (words are skipped)
//
// Nothing else of the header is used: the channel count neither sizes nor checks the data, and
// in files that write pairs (count and intensity, intensity and uncertainty) both numbers of each
// pair are intensities.

#include "gsas_raw.hpp"

#include <array>
#include <string_view>

#include "../lib/line_reader.hpp"
#include "../lib/text.hpp"

namespace difrak {
namespace {

bool is_bank_line(std::string_view line) { return line.starts_with("BANK"); }

}  // namespace

ReadResult parse_gsas_raw(ByteSource source) {
    LineReader lines(std::move(source));

    // Fields 6 and 7 of the header, once found.
    std::array<std::string_view, 7> header{};
    for (;;) {
        auto line = lines.next();
        if (!line) return std::unexpected(line.error());
        if (!*line) return std::unexpected(ReadError::parse("BANK header not found in RAW file"));
        if (!is_bank_line(**line)) continue;
        Fields fields(**line);
        std::size_t count = 0;
        while (count < header.size()) {
            const auto field = fields.next();
            if (!field) break;
            header[count++] = *field;
        }
        if (count == header.size()) break;
    }
    // The views point into the line reader's buffer: convert before reading on.
    const auto start_field = parse_number(header[5]);
    if (!start_field) return std::unexpected(ReadError::parse("Invalid start"));
    const auto step_field = parse_number(header[6]);
    if (!step_field) return std::unexpected(ReadError::parse("Invalid step"));
    const double start = *start_field / 100.0;
    const double step = *step_field / 100.0;

    std::vector<double> y;
    for (;;) {
        auto line = lines.next();
        if (!line) return std::unexpected(line.error());
        if (!*line || is_bank_line(**line)) break;
        Fields fields(**line);
        while (const auto field = fields.next()) {
            if (const auto value = parse_number(*field)) y.push_back(*value);
        }
    }

    std::vector<double> x(y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double offset = step * static_cast<double>(i);
        x[i] = start + offset;
    }
    return Pattern{std::move(x), std::move(y), std::nullopt};
}

}  // namespace difrak
