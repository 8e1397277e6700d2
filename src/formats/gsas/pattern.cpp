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

#include "formats/gsas/pattern.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/evenly_spaced.hpp"
#include "base/reserve_estimate.hpp"
#include "base/line_reader.hpp"
#include "base/number_list.hpp"
#include "base/text.hpp"

namespace difrak {
namespace {

bool is_bank_line(std::string_view line) { return line.starts_with("BANK"); }

}  // namespace

ReadResult parse_gsas_raw(ByteSource source) {
    ReserveEstimate estimate(source.size().value_or(0), 2);  // the shortest value is "1 "
    LineReader lines(source);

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
        estimate.add_line((*line)->size());
        if (const auto values = estimate.capacity(y.size())) y.reserve(*values);
        append_numbers(**line, y);  // every field that is a number
    }

    std::vector<double> x = evenly_spaced(start, step, y.size());
    return Pattern{std::move(x), std::move(y), std::nullopt};
}

}  // namespace difrak
