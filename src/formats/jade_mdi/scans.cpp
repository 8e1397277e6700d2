// Jade (Materials Data Inc.) .mdi scans: a line of free text, a header line of seven items, then
// the counts, eight a line, closed by -1.
//
//   09/11/91 DIF Demo08: 10-173
//   10.000 0.0400  4.0 CU  1.540598 100.000   2251     start, step, ?, anode, λ (Å), end, points
//       120     124     108     112     128     120     112     112
//       ...
//       168     176     168      -1
//
// The header's points must be those of start to end by step (to the nearest step); the counts
// must be as many, then -1. The third item is not named anywhere this reader knows of (perhaps the
// counting time): the header line is kept as written under `header`, and the item not named.
// A wavelength of 0 states none. Text that is not UTF-8 is Latin-1.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/evenly_spaced.hpp"
#include "base/line_reader.hpp"
#include "base/number_list.hpp"
#include "base/text.hpp"
#include "formats/kit/header_text.hpp"
#include "formats/kit/numbered_lines.hpp"
#include "formats/kit/step_range.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

constexpr Format kFormat = Format::jade_mdi;
constexpr Legacy kEncoding = Legacy::latin1;
// The value after the last count.
constexpr double kClosing = -1;

struct Header {
    StepRange range;
    std::string_view anode;
    double wavelength = 0;
};

bool is_anode(std::string_view word) {
    if (word.empty() || word.size() > 2) return false;
    for (const char c : word)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// Line 2, or what is wrong with it.
std::expected<Header, std::string> header_of(std::string_view line) {
    Fields fields(line);
    std::string_view items[8];
    std::size_t count = 0;
    while (const auto field = fields.next()) {
        if (count == 7) return std::unexpected("the header line holds more than its seven items");
        items[count++] = *field;
    }
    if (count < 7)
        return std::unexpected("the header line holds " + std::to_string(count) +
                               " items, not start, step, a number, anode, wavelength, end and points");
    double numbers[6];
    constexpr std::size_t kNumberItems[6] = {0, 1, 2, 4, 5, 6};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto value = parse_number(items[kNumberItems[i]]);
        if (!value || !std::isfinite(*value))
            return std::unexpected("item " + std::to_string(kNumberItems[i] + 1) + " of the header line is not a number");
        numbers[i] = *value;
    }
    if (!is_anode(items[3])) return std::unexpected("item 4 of the header line is not an anode");
    const auto points = whole_number(items[6]);
    if (!points) return std::unexpected("the header line's points are not a count");
    const auto range = step_range(numbers[0], numbers[1], numbers[4], kNearestStep);
    if (!range)
        return std::unexpected(shortest_text(numbers[0]) + " to " + shortest_text(numbers[4]) + " by " +
                               shortest_text(numbers[1]) + " gives no points");
    if (range->points != *points)
        return std::unexpected("the header's " + std::to_string(*points) + " points are not the " +
                               std::to_string(range->points) + " of " + shortest_text(numbers[0]) +
                               " to " + shortest_text(numbers[4]) + " by " + shortest_text(numbers[1]));
    if (numbers[3] < 0) return std::unexpected("the wavelength is negative");
    return Header{*range, items[3], numbers[3]};
}

}  // namespace

ScanResult read_jade_mdi(ByteSource source) {
    const std::uint64_t input_size = source.size().value_or(0);
    NumberedLines lines(source, kFormat);
    const auto next = [&] { return lines.next(); };
    Measurement measurement;
    measurement.format = kFormat;
    auto first = next();
    if (!first) return std::unexpected(first.error());
    if (!*first) return std::unexpected(ScanError::format(kFormat, "the input is empty"));
    const std::string_view title = trim_ascii(**first);
    if (!title.empty()) measurement.meta.set("title", header_text(title, kEncoding));
    auto second = next();
    if (!second) return std::unexpected(second.error());
    if (!*second) return std::unexpected(ScanError::at_line(kFormat, 1, "the header line is missing"));
    const auto header = header_of(**second);
    if (!header) return std::unexpected(ScanError::at_line(kFormat, 2, header.error()));
    measurement.meta.set("header", header_text(trim_ascii(**second), kEncoding));
    measurement.meta.set("anode", std::string(header->anode));
    if (header->wavelength > 0) measurement.meta.set("wavelength", header->wavelength);

    const std::size_t points = header->range.points;
    std::vector<double> counts;
    counts.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(points + 1, input_size == 0 ? 1 << 16 : input_size / 2 + 1)));
    std::uint64_t closed_at = 0;  // the line of the closing -1
    std::uint64_t last_line = lines.number();
    for (;;) {
        auto line = next();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        const std::string_view text = **line;
        if (is_dos_end_of_file(text) || trim_ascii(text).empty()) continue;
        if (closed_at != 0)
            return std::unexpected(ScanError::at_line(kFormat, lines.number(), "text after the closing -1"));
        const std::size_t before = counts.size();
        if (append_numbers(text, counts) != 0) {
            return std::unexpected(ScanError::at_line(
                kFormat, lines.number(),
                "'" + header_text(trim_ascii(text).substr(0, 40), kEncoding) + "' is not a line of counts"));
        }
        if (counts.size() > before) last_line = lines.number();
        if (counts.size() > points) {
            if (counts[points] != kClosing)
                return std::unexpected(ScanError::at_line(
                    kFormat, lines.number(),
                    "more counts than the header's " + std::to_string(points) + " points"));
            if (counts.size() > points + 1)
                return std::unexpected(ScanError::at_line(kFormat, lines.number(), "counts after the closing -1"));
            closed_at = lines.number();
        }
    }
    if (counts.size() < points)
        return std::unexpected(ScanError::at_line(kFormat, last_line, counts_end_early(counts.size(), header->range)));
    if (closed_at == 0)
        return std::unexpected(ScanError::at_line(kFormat, last_line, "the counts end without the closing -1"));
    counts.resize(points);
    Scan scan;
    scan.y = std::move(counts);
    scan.x = evenly_spaced(header->range.start, header->range.step, points);
    scan.axis = "2Theta";
    scan.unit = "deg";
    measurement.scans.push_back(std::move(scan));
    return measurement;
}

// The header line of seven items, its points those of its range.
Claim claims_jade_mdi(const Head& head) {
    std::size_t index = 0;
    bool header = false;
    head.for_each_line([&](std::string_view line) {
        if (index++ == 0) return true;
        header = header_of(line).has_value();
        return false;
    });
    if (header) return Claim::yes;
    return head.named == Format::jade_mdi ? Claim::by_name : Claim::no;
}

}  // namespace difrak::scans
