#include "formats/kit/step_range.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/evenly_spaced.hpp"
#include "base/number_list.hpp"
#include "base/text.hpp"
#include "formats/kit/header_text.hpp"

namespace difrak::scans {

std::optional<StepRange> step_range(double start, double step, double stop, double tolerance) {
    if (!std::isfinite(start) || !std::isfinite(step) || !std::isfinite(stop)) return std::nullopt;
    if (!(step > 0) || stop < start) return std::nullopt;
    const double steps = (stop - start) / step;
    if (!(steps < kMostPoints)) return std::nullopt;
    const double whole = std::round(steps);
    if (std::abs(steps - whole) > tolerance) return std::nullopt;
    return StepRange{start, step, stop, static_cast<std::size_t>(whole) + 1};
}

std::optional<RangeLine> range_line(std::string_view line) {
    RangeLine found;
    Fields fields(line, true);
    std::array<double, 3> values{};
    while (const auto field = fields.next()) {
        const auto value = parse_number(*field);
        if (!value || !std::isfinite(*value)) {
            const auto rest = static_cast<std::size_t>(line.data() + line.size() - field->data());
            found.text = trim(std::string_view(field->data(), rest));
            break;
        }
        if (found.numbers < values.size()) values[found.numbers] = *value;
        ++found.numbers;
    }
    if (found.numbers < 3) return std::nullopt;
    const auto range = step_range(values[0], values[1], values[2]);
    if (!range || range->points < 4) return std::nullopt;
    found.range = *range;
    return found;
}

bool append_counts(std::string_view line, bool commas_separate, std::vector<double>& out) {
    Fields fields(line, commas_separate);
    while (const auto field = fields.next()) {
        const auto value = parse_number(*field);
        if (!value) return false;
        out.push_back(*value);
    }
    return true;
}

std::string counts_end_early(std::size_t values, const StepRange& range) {
    return "the values end after " + std::to_string(values) + " of the " +
           std::to_string(range.points) + " counts that " + shortest_text(range.start) + " to " +
           shortest_text(range.stop) + " by " + shortest_text(range.step) + " gives";
}

bool is_dos_end_of_file(std::string_view line) { return trim_ascii(line) == "\x1A"; }

std::expected<Scan, ScanError> scan_over_range(std::vector<double> counts, const StepRange& range,
                                               Format format, std::uint64_t last_line) {
    if (counts.size() < range.points)
        return std::unexpected(ScanError::at_line(format, last_line, counts_end_early(counts.size(), range)));
    Scan scan;
    if (counts.size() > range.points) {
        scan.meta.set("values_after_range", static_cast<std::int64_t>(counts.size() - range.points));
        counts.resize(range.points);
    }
    scan.y = std::move(counts);
    scan.x = evenly_spaced(range.start, range.step, range.points);
    return scan;
}

std::expected<Scan, ScanError> read_counts_over_range(NumberedLines& lines, const StepRange& range,
                                                      Format format, std::uint64_t input_size) {
    std::vector<double> counts;
    // The declared count sizes the array only as far as the input could hold it (two bytes a
    // count at least).
    counts.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(range.points, input_size == 0 ? 1 << 16 : input_size / 2 + 1)));
    std::uint64_t last_line = lines.number();
    bool ended = false;
    for (;;) {
        auto line = lines.next();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        const std::uint64_t line_number = lines.number();
        const std::string_view text = **line;
        if (ended) {
            if (!trim_ascii(text).empty())
                return std::unexpected(ScanError::at_line(format, line_number, "text after the end-of-file byte"));
            continue;
        }
        if (is_dos_end_of_file(text)) {
            ended = true;
            continue;
        }
        const std::size_t before = counts.size();
        // Commas are rare: the plain path takes white space alone.
        const bool numbers = text.find(',') == std::string_view::npos
                                 ? append_numbers(text, counts) == 0
                                 : append_counts(text, true, counts);
        if (!numbers) {
            const std::string_view shown = trim_ascii(text).substr(0, 40);
            return std::unexpected(ScanError::at_line(
                format, line_number, "'" + header_text(shown, Legacy::latin1) + "' is not a line of counts"));
        }
        if (counts.size() != before) last_line = line_number;
    }
    return scan_over_range(std::move(counts), range, format, last_line);
}

}  // namespace difrak::scans
