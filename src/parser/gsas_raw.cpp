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
#include <vector>

#include "../base/evenly_spaced.hpp"
#include "../base/reserve_estimate.hpp"
#include "../lib/line_reader.hpp"
#include "../lib/text.hpp"

namespace difrak {
namespace {

bool is_bank_line(std::string_view line) { return line.starts_with("BANK"); }

// Every white-space field of a line that is a number, appended to y. A plain decimal between
// ASCII blanks is parsed where it stands; any other field (a word, a long or special number,
// one next to a byte that may start multi-byte white space) is cut and read by the field rules,
// from where the line stands, which give the same fields as cutting the whole line.
void append_field_numbers(std::string_view line, std::vector<double>& y) {
    const auto& classes = detail::kSpaceClass;  // 1: ASCII white space, 2: may start other white space
    const char* p = line.data();
    const char* const end = p + line.size();
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (classes[c] == 1) {
            ++p;
            continue;
        }
        if (classes[c] == 0) {
            const auto number = parse_plain_decimal(p, end);
            if (number && (number->end == end || classes[static_cast<unsigned char>(*number->end)] == 1)) {
                y.push_back(number->value);
                p = number->end;
                continue;
            }
        }
        Fields fields(std::string_view(p, static_cast<std::size_t>(end - p)));
        const auto field = fields.next();
        if (!field) break;
        if (const auto value = parse_number(*field)) y.push_back(*value);
        p = field->data() + field->size();
    }
}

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
        append_field_numbers(**line, y);
    }

    std::vector<double> x = evenly_spaced(start, step, y.size());
    return Pattern{std::move(x), std::move(y), std::nullopt};
}

}  // namespace difrak
