// The row rule of column text, shared by difrak's column reader and difrak_scans' column
// formats: a row's first three fields, position, intensity and optional uncertainty.

#include "formats/columns/rows.hpp"

#include <array>
#include <cstring>

#include "base/text.hpp"

namespace difrak {

std::size_t take_plain_row(std::string_view text, bool commas_separate, std::vector<double>& x,
                           std::vector<double>& y, std::vector<double>& e) {
    const unsigned char* const classes =
        commas_separate ? detail::kSpaceOrCommaClass.data() : detail::kSpaceClass.data();
    // Within the line: ASCII white space but the line feed, and the comma where it separates.
    const auto separator = [classes](char c) {
        return c != '\n' && classes[static_cast<unsigned char>(c)] == 1;
    };
    std::array<double, 3> values;
    std::size_t count = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        while (p < end && separator(*p)) ++p;
        if (p == end || *p == '\n') break;
        if (count == values.size()) {  // fields past the third are not looked at
            const void* const feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            p = feed != nullptr ? static_cast<const char*>(feed) : end;
            break;
        }
        const auto number = parse_plain_decimal(p, end);
        if (!number || (number->end < end && *number->end != '\n' && !separator(*number->end))) return 0;
        values[count++] = number->value;
        p = number->end;
    }
    if (count < 2) return 0;
    x.push_back(values[0]);
    y.push_back(values[1]);
    if (count == 3) e.push_back(values[2]);
    return static_cast<std::size_t>((p < end ? p + 1 : end) - text.data());
}

void parse_columns(std::string_view text, bool commas_separate, std::vector<double>& x,
                   std::vector<double>& y, std::vector<double>& e) {
    if (take_plain_row(text, commas_separate, x, y, e) != 0) return;
    // Only the first three fields are ever used.
    std::array<std::string_view, 3> fields;
    std::size_t count = 0;
    Fields cutter(text, commas_separate);
    while (count < fields.size()) {
        const auto field = cutter.next();
        if (!field) break;
        fields[count++] = *field;
    }
    if (count < 2) return;
    const auto position = parse_number(fields[0]);
    if (!position) return;
    const auto intensity = parse_number(fields[1]);
    if (!intensity) return;
    x.push_back(*position);
    y.push_back(*intensity);
    if (count >= 3) {
        if (const auto uncertainty = parse_number(fields[2])) e.push_back(*uncertainty);
    }
}

}  // namespace difrak
