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
#include <cstdint>
#include <string_view>

#include "../lib/line_reader.hpp"
#include "../lib/text.hpp"

namespace difrak {
namespace {

bool is_bank_line(std::string_view line) { return line.starts_with("BANK"); }

}  // namespace

ReadResult parse_gsas_raw(ByteSource source) {
    const std::uint64_t input_size = source.size().value_or(0);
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

    // Once the first values show how many bytes a value takes, y is reserved for the rest of
    // the input at that rate (10% over), so that it is allocated once instead of regrown.
    constexpr std::size_t kSampleValues = 1024;
    std::uint64_t consumed = 0;
    bool reserved = false;
    std::vector<double> y;
    for (;;) {
        auto line = lines.next();
        if (!line) return std::unexpected(line.error());
        if (!*line || is_bank_line(**line)) break;
        consumed += (*line)->size() + 1;
        if (!reserved && y.size() >= kSampleValues) {
            reserved = true;
            const auto values = static_cast<std::size_t>(static_cast<double>(input_size) /
                                                         static_cast<double>(consumed) *
                                                         static_cast<double>(y.size()) * 1.1);
            y.reserve(values);
        }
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
