// Sietronics CPI (Sieray) scans: a marker line, then one header item a line, SCANDATA, then one
// count a line at positions evenly spaced from the start angle.
//
//   SIETRONICS XRD SCAN      the marker ("Calculated Values from PowderCell" in PowderCell's)
//   10.00                    start angle (2θ, degrees)
//   155.00                   end angle
//   0.010                    step
//   Cu                       anode
//   1.54056                  wavelength (Å)
//   29-4-2002                date, day first
//   0.600                    scan speed
//   HH117 CaO:Nb2O5          comment: the lines up to SCANDATA
//   SCANDATA
//   8992                     the counts
//
// The header's angles give the count, 1 + round((end - start) / step): readers differ here (some
// take every line after SCANDATA, whatever the end says), and the header is what the file states.
// Fewer counts are a file cut short; values past the end angle are left out and their number
// kept as values_after_range. Numbers may carry a decimal comma ("1,5406"), as programs running
// in such a locale write them: one number a line leaves no doubt. A last line holding only the
// DOS end-of-file byte (Ctrl-Z) ends the counts. Header text that is not UTF-8 is Latin-1.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_reader.hpp"
#include "base/text.hpp"
#include "formats/kit/dates.hpp"
#include "formats/kit/header_text.hpp"
#include "formats/kit/numbered_lines.hpp"
#include "formats/kit/step_range.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

constexpr Format kFormat = Format::cpi;
constexpr Legacy kEncoding = Legacy::latin1;
constexpr std::string_view kMarkers[] = {"SIETRONICS XRD SCAN", "Calculated Values from PowderCell"};
constexpr std::string_view kDataMarker = "SCANDATA";
// Header lines (comments) allowed before SCANDATA: more means it is not coming.
constexpr std::size_t kMaxHeaderLines = 1000;

bool is_marker(std::string_view line) {
    return std::ranges::find(kMarkers, trim_ascii(line)) != std::end(kMarkers);
}

class Reader {
public:
    explicit Reader(ByteSource source)
        : source_(std::move(source)), input_size_(source_.size().value_or(0)), lines_(source_, kFormat) {}
    ScanResult read();

private:
    // The next line, or nothing at the end of the input.
    std::expected<std::optional<std::string_view>, ScanError> next_line() { return lines_.next(); }
    // The number a header line holds, named `what` in the refusal.
    std::expected<double, ScanError> header_number(std::string_view what);

    ByteSource source_;
    std::uint64_t input_size_;
    NumberedLines lines_;
};

std::expected<double, ScanError> Reader::header_number(std::string_view what) {
    auto line = next_line();
    if (!line) return std::unexpected(line.error());
    if (!*line) return std::unexpected(lines_.here("the header ends before the " + std::string(what)));
    const auto value = parse_decimal_comma_number(trim_ascii(**line));
    if (!value || !std::isfinite(*value))
        return std::unexpected(lines_.here("the " + std::string(what) + " is not a number"));
    return *value;
}

ScanResult Reader::read() {
    Measurement measurement;
    measurement.format = kFormat;
    auto first = next_line();
    if (!first) return std::unexpected(first.error());
    if (!*first || !is_marker(**first))
        return std::unexpected(ScanError::at_line(kFormat, 1, "the first line is not \"SIETRONICS XRD SCAN\""));

    const auto start = header_number("start angle");
    if (!start) return std::unexpected(start.error());
    const auto end = header_number("end angle");
    if (!end) return std::unexpected(end.error());
    const auto step = header_number("step");
    if (!step) return std::unexpected(step.error());
    const auto range = step_range(*start, *step, *end, kNearestStep);
    if (!range)
        return std::unexpected(lines_.here("the angles " + shortest_text(*start) + " to " + shortest_text(*end) +
                                    " by " + shortest_text(*step) + " give no points"));

    // Anode, wavelength, date, scan speed, then comment lines up to SCANDATA.
    std::vector<std::string> items;
    bool data_marker = false;
    for (;;) {
        auto line = next_line();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        if (trim_ascii(**line) == kDataMarker) {
            data_marker = true;
            break;
        }
        if (items.size() == kMaxHeaderLines) break;
        items.emplace_back(header_text(trim_ascii(**line), kEncoding));
    }
    if (!data_marker) return std::unexpected(lines_.here("no SCANDATA line after the header"));
    if (items.size() > 0) {
        if (!items[0].empty()) measurement.meta.set("anode", items[0]);
    }
    if (items.size() > 1) {
        const auto wavelength = parse_decimal_comma_number(items[1]);
        if (wavelength && *wavelength > 0) measurement.meta.set("wavelength", *wavelength);
    }
    Scan scan;
    if (items.size() > 2 && !items[2].empty()) {
        scan.meta.set("date", items[2]);
        if (auto started = iso_of_d_m_yy(items[2])) scan.meta.set("started", std::move(*started));
    }
    if (items.size() > 3) {
        if (const auto speed = parse_decimal_comma_number(items[3]))
            scan.meta.set("scan_speed", *speed);
        else if (!items[3].empty())
            scan.meta.set("scan_speed", items[3]);
    }
    std::string comment;
    for (std::size_t i = 4; i < items.size(); ++i) {
        if (items[i].empty()) continue;
        if (!comment.empty()) comment += '\n';
        comment += items[i];
    }
    if (!comment.empty()) measurement.meta.set("comment", std::move(comment));

    std::vector<double> counts;
    // The declared count sizes the array only as far as the input could hold it.
    counts.reserve(std::min<std::uint64_t>(range->points, input_size_ / 2 + 1));
    std::size_t last_count_line = lines_.number();
    for (;;) {
        auto line = next_line();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        const std::string_view text = trim_ascii(**line);
        if (text.empty()) continue;
        if (is_dos_end_of_file(text)) {
            // Ctrl-Z ends a DOS file: nothing may follow it.
            for (;;) {
                auto rest = next_line();
                if (!rest) return std::unexpected(rest.error());
                if (!*rest) break;
                if (!trim_ascii(**rest).empty()) return std::unexpected(lines_.here("text after the end-of-file byte"));
            }
            break;
        }
        const auto value = parse_decimal_comma_number(text);
        if (!value)
            return std::unexpected(lines_.here("'" + header_text(text.substr(0, 40), kEncoding) +
                                        "' stands where a count belongs"));
        counts.push_back(*value);
        last_count_line = lines_.number();
    }
    auto counted = scan_over_range(std::move(counts), *range, kFormat, last_count_line);
    if (!counted) return std::unexpected(counted.error());
    scan.x = std::move(counted->x);
    scan.y = std::move(counted->y);
    for (auto& [key, value] : counted->meta.take()) scan.meta.set(std::move(key), std::move(value));
    scan.axis = "2Theta";
    scan.unit = "deg";
    measurement.scans.push_back(std::move(scan));
    return measurement;
}

}  // namespace

ScanResult read_cpi(ByteSource source) { return Reader(std::move(source)).read(); }

Claim claims_cpi(const Head& head) {
    bool first = true, marker = false;
    head.for_each_line([&](std::string_view line) {
        marker = first && is_marker(line);
        first = false;
        return false;
    });
    if (marker) return Claim::yes;
    return head.named == Format::cpi ? Claim::by_name : Claim::no;
}

}  // namespace difrak::scans
