// Column text reader.
//
// Each line is trimmed; empty lines and lines whose first character is "#" or "!" are skipped.
// The rest is cut into fields (white space; for csv also commas) and handed to parse_columns:
//
//   "  10.5   1234   35.1  "  ->  x 10.5, y 1234, e 35.1
//   "10,,100,,5" (csv)        ->  x 10, y 100, e 5
//   "2theta intensity"        ->  nothing
//
// Uncertainties are kept only when every accepted row supplied one.

#include "formats/columns/pattern.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "base/reserve_estimate.hpp"
#include "base/line_reader.hpp"
#include "base/text.hpp"
#include "formats/columns/rows.hpp"

namespace difrak {
namespace {

ReadResult parse_column_text(ByteSource source, bool commas_separate) {
    std::vector<double> x, y, e;
    ReserveEstimate estimate(source.size().value_or(0), 4);  // the shortest row is "1 2\n"
    LineReader lines(source);
    for (;;) {
        auto line = lines.next();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        estimate.add_line((*line)->size());
        if (const auto rows = estimate.capacity(x.size())) {
            x.reserve(*rows);
            y.reserve(*rows);
            if (e.size() == x.size()) e.reserve(*rows);
        }
        // Fields pass over white space at both ends, so only the start of the line needs
        // trimming here: a trimmed line that is empty or starts with "#" or "!" is skipped.
        const std::string_view text = trim_start(**line);
        if (text.empty() || text.front() == '#' || text.front() == '!') continue;
        parse_columns(text, commas_separate, x, y, e);
    }

    Pattern pattern{std::move(x), std::move(y), std::nullopt};
    if (!e.empty() && e.size() == pattern.x.size()) pattern.e = std::move(e);
    return pattern;
}

}  // namespace

ReadResult parse_xy(ByteSource source) { return parse_column_text(std::move(source), false); }

ReadResult parse_csv(ByteSource source) { return parse_column_text(std::move(source), true); }

}  // namespace difrak
