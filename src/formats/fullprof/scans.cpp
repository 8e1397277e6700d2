// FullProf's data files: the text layouts its INSTRM codes name, told apart by their headers.
// None has a magic word; each is known by the shape of its first lines.
//
//   XYDATA (INSTRM 10)  line 1 begins "XYDATA"; header lines (INTER fac_x fac_y ..., TEMP t,
//                       TITLE, Legend_X, Legend_Y, free text) up to the first row; rows
//                       "x y [sigma]". x is multiplied by fac_x, y and sigma by fac_y.
//   D1B (INSTRM 3)      three lines; line 4 at fixed columns (F13.0,10X,F8.3,45X,4F9.3): the
//                       monitor, 2θ start, then step, set, -, sample temperature; line 5 (I4)
//                       the point count; then records of ten (I2,F8.0) pairs: the number of
//                       detectors that saw the point, and the count.
//   D1A/D2B (INSTRM 6)  a title; line 2 the step at columns 17-24; line 3 the start; line 4 the
//                       monitors; then records of ten (I2,F6.0) pairs up to a line whose first
//                       count is -1000.
//   Range and counts    "start step stop [title]", then the counts in any layout, evenly spaced
//                       from start to stop:
//                       - INSTRM 0 (free): only blank, "!" and "#" lines before the range line.
//                         The range gives the count; values past stop are left out (their
//                         number is kept as values_after_range).
//                       - INSTRM 8 (PSI DMC, HRPT: two lines of text before the range line,
//                         layout "DMC") and ILL D1A files in the same layout with up to five
//                         ("riet7"): the counts and, when as many follow, their uncertainties;
//                         text lines after them are kept as the trailer.
//                         "2.948 0.050 162.898 18000000., sample=..."  -> 3200 points from 2.948
//
// Rows of x, y and sigma with no XYDATA line (INSTRM 9 and 10) are columns: the column reader
// reads them. A range line followed by rows of as many numbers is a table too, not counts.

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/evenly_spaced.hpp"
#include "base/text.hpp"
#include "formats/kit/comment_meta.hpp"
#include "formats/kit/header_text.hpp"
#include "formats/kit/numbered_lines.hpp"
#include "formats/kit/step_range.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

// Text that is not UTF-8 comes from old instrument computers: Latin-1.
constexpr Legacy kEncoding = Legacy::latin1;

// Lines of text a range and counts file may have before its range line.
constexpr std::size_t kMaxTitleLines = 5;
// Lines read before deciding the layout.
constexpr std::size_t kShapeLines = 24;

// range_dmc and range_titled read alike; only the first is FullProf's INSTRM 8 as it stands
// (exactly two lines before the range), the other has the longer headers of ILL's D1A files.
enum class Layout { xydata, d1b, d1a, range_free, range_dmc, range_titled };

std::string_view layout_name(Layout layout) {
    switch (layout) {
        case Layout::xydata: return "XYDATA";
        case Layout::d1b: return "D1B";
        case Layout::d1a: return "D1A";
        case Layout::range_free: return "free";
        case Layout::range_dmc: return "DMC";
        case Layout::range_titled: return "riet7";
    }
    return "";
}

std::optional<std::int64_t> instrm_of(Layout layout) {
    switch (layout) {
        case Layout::xydata: return 10;
        case Layout::d1b: return 3;
        case Layout::d1a: return 6;
        case Layout::range_free: return 0;
        case Layout::range_dmc: return 8;
        case Layout::range_titled: return std::nullopt;
    }
    return std::nullopt;
}

bool is_titled(Layout layout) {
    return layout == Layout::range_dmc || layout == Layout::range_titled;
}

bool is_comment(std::string_view trimmed) {
    return trimmed.starts_with('!') || trimmed.starts_with('#');
}

// Columns [begin, begin + width) of a line, as far as it reaches.
std::string_view columns(std::string_view line, std::size_t begin, std::size_t width) {
    if (begin >= line.size()) return {};
    return line.substr(begin, width);
}

// A Fortran F field as written (no implied decimals are used by these layouts); blank is none.
std::optional<double> field_number(std::string_view field) {
    const std::string_view text = trim(field);
    if (text.empty()) return std::nullopt;
    const auto value = parse_number(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Every field of a line when all are numbers; nothing when one is not (or there is none).
bool numbers_of(std::string_view line, std::vector<double>& out) {
    out.clear();
    Fields fields(line, true);
    while (const auto field = fields.next()) {
        const auto value = parse_number(*field);
        if (!value) return false;
        out.push_back(*value);
    }
    return !out.empty();
}

std::size_t count_numbers(std::string_view line) {
    std::vector<double> values;
    return numbers_of(line, values) ? values.size() : 0;
}

// A record of (I2, F<width>) pairs, ten at most: how many pairs it holds; nothing when a field
// is not a number. Blank pairs end the record.
std::optional<std::size_t> pair_record(std::string_view line, std::size_t width) {
    const std::size_t pair = 2 + width;
    std::string_view body = line;
    while (!body.empty() && (body.back() == ' ' || body.back() == '\r')) body.remove_suffix(1);
    if (body.empty() || body.size() > 10 * pair) return std::nullopt;
    std::size_t pairs = 0;
    for (std::size_t at = 0; at < body.size(); at += pair) {
        const std::string_view counter = columns(body, at, 2);
        const std::string_view count = columns(body, at + 2, width);
        if (!trim(counter).empty() && !field_number(counter)) return std::nullopt;
        if (!field_number(count)) return std::nullopt;
        ++pairs;
    }
    return pairs;
}

bool is_d1b(std::span<const std::string_view> lines) {
    if (lines.size() < 6 || lines[3].size() < 85) return false;
    const std::string_view l4 = lines[3];
    const auto step = field_number(columns(l4, 76, 9));
    if (!field_number(columns(l4, 0, 13)) || !field_number(columns(l4, 23, 8)) || !step ||
        *step <= 0)
        return false;
    const auto points = field_number(columns(lines[4], 0, 4));
    return points && *points >= 1 && std::trunc(*points) == *points &&
           pair_record(lines[5], 8).has_value();
}

bool is_d1a(std::span<const std::string_view> lines) {
    if (lines.size() < 5) return false;
    const auto step = field_number(columns(lines[1], 16, 8));
    return step && *step > 0 && count_numbers(lines[1]) >= 3 && count_numbers(lines[2]) == 1 &&
           (count_numbers(lines[3]) == 1 || count_numbers(lines[3]) == 2) &&
           pair_record(lines[4], 6).has_value();
}

struct Shape {
    Layout layout;
    std::size_t range_line = 0;  // index of the range line, for the range layouts
};

// The layout of a file from its first lines (untrimmed); nothing when none fits.
std::optional<Shape> shape_of(std::span<const std::string_view> lines) {
    if (lines.empty()) return std::nullopt;
    if (starts_with_ignoring_case(trim(lines[0]), "XYDATA")) return Shape{Layout::xydata};
    if (is_d1b(lines)) return Shape{Layout::d1b};
    if (is_d1a(lines)) return Shape{Layout::d1a};
    std::size_t titles = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = trim(lines[i]);
        if (line.empty() || is_comment(line)) continue;
        if (const auto range = range_line(line)) {
            std::size_t next = i + 1;
            while (next < lines.size() && trim(lines[next]).empty()) ++next;
            if (next == lines.size()) return std::nullopt;
            const std::size_t numbers = count_numbers(lines[next]);
            if (numbers == 0) return std::nullopt;
            // "10 0.5 12" over rows of three numbers is a table of columns.
            if (range->text.empty() && numbers == range->numbers) return std::nullopt;
            const Layout layout = titles == 0   ? Layout::range_free
                                  : titles == 2 ? Layout::range_dmc
                                                : Layout::range_titled;
            return Shape{layout, i};
        }
        if (++titles > kMaxTitleLines) return std::nullopt;
    }
    return std::nullopt;
}

// ---- reading ------------------------------------------------------------------------------------

class Reader {
public:
    explicit Reader(ByteSource source) : source_(std::move(source)), lines_(source_, Format::fullprof) {}
    ScanResult read();

private:
    // The next line (the kept first lines first), or nothing at the end.
    std::expected<std::optional<std::string_view>, ScanError> next_line();
    ScanError error(std::string what) const {
        return ScanError::at_line(Format::fullprof, line_number_, std::move(what));
    }

    ScanResult read_xydata();
    ScanResult read_pairs(Layout layout);
    ScanResult read_range(Layout layout, std::size_t range_line);

    ByteSource source_;
    NumberedLines lines_;
    std::vector<std::string> first_;  // the first lines, read to tell the layout
    std::size_t line_number_ = 0;     // of the last line handed out
    Measurement measurement_;
};

std::expected<std::optional<std::string_view>, ScanError> Reader::next_line() {
    if (line_number_ < first_.size()) return std::string_view(first_[line_number_++]);
    auto line = lines_.next();
    if (!line) return std::unexpected(line.error());
    if (*line) line_number_ = lines_.number();
    return *line;
}

std::string text_of(std::string_view line) { return header_text(trim(line), kEncoding); }

// The number after "key=" or "key:" in a header's text, the key a word of its own:
//   "lambda=  1.49400,"  "WL: 1.7013"  "TEMP:   11.33+/- 0.01"
std::optional<double> number_after(std::string_view text, std::initializer_list<std::string_view> keys) {
    const std::string folded = ascii_lower(text);
    for (const std::string_view key : keys) {
        std::size_t at = 0;
        while ((at = folded.find(key, at)) != std::string::npos) {
            const bool word_start =
                at == 0 || !std::isalpha(static_cast<unsigned char>(folded[at - 1]));
            std::size_t p = at + key.size();
            at = p;
            if (!word_start) continue;
            while (p < folded.size() && folded[p] == ' ') ++p;
            if (p >= folded.size() || (folded[p] != '=' && folded[p] != ':')) continue;
            Fields fields(text.substr(p + 1), true);
            // The number may run into what follows it ("11.33+/-").
            if (auto field = fields.next()) {
                for (std::string_view number = field->substr(0, 32); !number.empty();
                     number.remove_suffix(1))
                    if (const auto value = parse_number(number); value && std::isfinite(*value))
                        return value;
            }
        }
    }
    return std::nullopt;
}

// The wavelength (Å) and temperature (K) a header line states; zero stands for none.
void take_header_numbers(std::string_view text, Meta& meta, Meta& scan_meta) {
    if (const auto lambda = number_after(text, {"lambda", "wavelength", "wl"}); lambda && *lambda > 0)
        meta.set("wavelength", *lambda);
    if (const auto kelvin = number_after(text, {"temp", "t"}); kelvin && *kelvin > 0)
        scan_meta.set("temperature", *kelvin);
}

ScanResult Reader::read_xydata() {
    Scan scan;
    double x_factor = 1, y_factor = 1;
    std::string header;
    std::vector<double> row;
    std::vector<double> e;
    bool with_e = false;
    // The XYDATA line itself, then header lines up to the first row of numbers.
    auto first = next_line();
    if (!first) return std::unexpected(first.error());
    const std::string_view title = trim(trim(**first).substr(6));
    if (!title.empty()) measurement_.meta.set("title", header_text(title, kEncoding));
    for (;;) {
        auto line = next_line();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        const std::string_view text = trim(**line);
        if (text.empty()) continue;
        if (is_comment(text)) {
            if (scan.x.empty()) take_header_numbers(text, measurement_.meta, scan.meta);
            continue;
        }
        if (scan.x.empty() && !numbers_of(text, row)) {
            Fields fields(text);
            const std::string key = ascii_lower(*fields.next());
            std::vector<double> values;
            numbers_of(trim(text.substr(key.size())), values);
            if (key == "inter") {
                if (values.size() < 2 || values[0] == 0 || values[1] == 0)
                    return std::unexpected(error("INTER needs the x and y factors"));
                x_factor = values[0];
                y_factor = values[1];
                measurement_.meta.set("INTER", values);
            } else if (key == "temp" && !values.empty() && values[0] > 0) {  // 0: not given
                scan.meta.set("temperature", values[0]);
            } else if (key == "title") {
                measurement_.meta.set("title", text_of(text.substr(5)));
            } else if (key == "legend_x" || key == "legend_y") {
                scan.meta.set(key == "legend_x" ? "x_label" : "y_label",
                              text_of(text.substr(8)));
            } else {
                if (!header.empty()) header += '\n';
                header += text_of(text);
            }
            continue;
        }
        if (!numbers_of(text, row))
            return std::unexpected(error("a row holds something that is not a number"));
        if (row.size() < 2 || row.size() > 3)
            return std::unexpected(error("a row holds " + std::to_string(row.size()) +
                                         " numbers, not x, y and an optional sigma"));
        if (scan.x.empty()) with_e = row.size() == 3;
        if ((row.size() == 3) != with_e)
            return std::unexpected(error("a row holds " + std::to_string(row.size()) +
                                         " numbers, the first row " + (with_e ? "3" : "2")));
        scan.x.push_back(row[0] * x_factor);
        scan.y.push_back(row[1] * y_factor);
        if (with_e) e.push_back(row[2] * y_factor);
    }
    if (scan.x.empty())
        return std::unexpected(ScanError::format(Format::fullprof, "XYDATA file without rows"));
    if (with_e) scan.e = std::move(e);
    if (!header.empty()) measurement_.meta.set("header", std::move(header));
    measurement_.scans.push_back(std::move(scan));
    return std::move(measurement_);
}

// D1B and D1A: fixed headers, then records of (counter, count) pairs.
ScanResult Reader::read_pairs(Layout layout) {
    const bool d1b = layout == Layout::d1b;
    const std::size_t width = d1b ? 8 : 6;
    const std::size_t header_lines = d1b ? 5 : 4;
    std::array<std::string, 5> header;
    for (std::size_t i = 0; i < header_lines; ++i) {
        auto line = next_line();
        if (!line) return std::unexpected(line.error());
        if (!*line) return std::unexpected(error("the header ends early"));
        header[i] = std::string(**line);
    }
    Scan scan;
    double start = 0, step = 0;
    std::optional<std::size_t> points;
    const auto bad_header = [&](std::size_t line, std::string what) {
        return std::unexpected(ScanError::at_line(Format::fullprof, line, std::move(what)));
    };
    if (d1b) {
        const std::string_view l4 = header[3];
        const auto monitor = field_number(columns(l4, 0, 13));
        const auto first = field_number(columns(l4, 23, 8));
        const auto width_of_step = field_number(columns(l4, 76, 9));
        if (!monitor || !first || !width_of_step || *width_of_step <= 0)
            return bad_header(4, "the monitor, start and step are not at their columns");
        start = *first;
        step = *width_of_step;
        measurement_.meta.set("monitor", *monitor);
        if (const auto sample = field_number(columns(l4, 103, 9)); sample && *sample > 0)
            scan.meta.set("temperature", *sample);
        const auto count = field_number(columns(header[4], 0, 4));
        // "1e30" fits the four columns too, and no count of points.
        if (!count || *count < 1 || *count > kMostPoints || std::trunc(*count) != *count)
            return bad_header(5, "the point count is not at columns 1-4");
        points = static_cast<std::size_t>(*count);
        const std::string_view title = trim(header[1]);
        if (!title.empty()) measurement_.meta.set("title", header_text(title, kEncoding));
    } else {
        const auto width_of_step = field_number(columns(header[1], 16, 8));
        if (!width_of_step || *width_of_step <= 0)
            return bad_header(2, "the step is not at columns 17-24");
        std::vector<double> values;
        if (!numbers_of(header[2], values) || values.size() != 1)
            return bad_header(3, "the start is not alone on its line");
        start = values[0];
        step = *width_of_step;
        if (!numbers_of(header[3], values) || values.size() > 2)
            return bad_header(4, "the monitors are not numbers");
        measurement_.meta.set("monitor", values.size() == 1 ? MetaValue(values[0]) : MetaValue(values));
        const std::string_view title = trim(header[0]);
        if (!title.empty()) measurement_.meta.set("title", header_text(title, kEncoding));
    }
    std::vector<double> counters;
    bool ended = false;
    while (!ended && (!points || scan.y.size() < *points)) {
        auto line = next_line();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        std::string_view record = **line;
        while (!record.empty() && record.back() == ' ') record.remove_suffix(1);
        const std::size_t pair = 2 + width;
        if (record.size() > 10 * pair)
            return std::unexpected(error("a record longer than ten pairs"));
        // Fields are right-aligned: a record cut short ends inside one ("    8539" cut to "    85").
        if (record.size() % pair != 0)
            return std::unexpected(error("the record ends inside a field"));
        for (std::size_t at = 0; at < record.size(); at += pair) {
            const std::string_view counter_text = columns(record, at, 2);
            const auto count = field_number(columns(record, at + 2, width));
            if (!count)
                return std::unexpected(
                    error("field " + std::to_string(at / pair + 1) + " is not a count"));
            if (!d1b && *count == -1000 && at == 0) {
                ended = true;
                break;
            }
            double counter = 1;
            if (!trim(counter_text).empty()) {
                const auto written = field_number(counter_text);
                if (!written) return std::unexpected(error("a detector count is not a number"));
                counter = *written < 1 ? 1 : *written;
            }
            scan.y.push_back(*count);
            counters.push_back(counter);
            if (points && scan.y.size() == *points) break;
        }
    }
    if (points && scan.y.size() < *points)
        return std::unexpected(error("the records end after " + std::to_string(scan.y.size()) +
                                     " of the " + std::to_string(*points) + " points"));
    if (!d1b && !ended)
        return std::unexpected(error("the records end without the line of -1000 that closes them"));
    if (scan.y.empty()) return std::unexpected(error("no points"));
    scan.x = evenly_spaced(start, step, scan.y.size());
    scan.axis = "2Theta";
    scan.unit = "deg";
    // As GSAS files do: the detector counts only when they say something.
    if (std::ranges::any_of(counters, [](double c) { return c != 1; }))
        scan.meta.set("counters", std::move(counters));
    measurement_.scans.push_back(std::move(scan));
    return std::move(measurement_);
}

ScanResult Reader::read_range(Layout layout, std::size_t range_line) {
    Scan scan;
    std::string header;
    std::optional<RangeLine> range;
    // The lines up to the range line: comments (free) or titles.
    for (std::size_t i = 0; i <= range_line; ++i) {
        auto line = next_line();
        if (!line) return std::unexpected(line.error());
        if (!*line) return std::unexpected(error("the header ends early"));
        const std::string_view text = trim(**line);
        if (i == range_line) {
            range = scans::range_line(text);
            break;
        }
        if (text.empty()) continue;
        if (!header.empty()) header += '\n';
        header += text_of(text);
        take_header_numbers(text, measurement_.meta, scan.meta);
    }
    if (!range) return std::unexpected(error("the range line \"start step stop\" is not here"));
    // Free files title the range line; the others' first line is the title and text after
    // their range states conditions ("TEMP: 11.33+/- 0.01").
    if (is_titled(layout)) {
        measurement_.meta.set("title", header.substr(0, header.find('\n')));
        if (!range->text.empty()) measurement_.meta.set("note", header_text(range->text, kEncoding));
    } else if (!range->text.empty()) {
        measurement_.meta.set("title", header_text(range->text, kEncoding));
    }
    take_header_numbers(range->text, measurement_.meta, scan.meta);
    if (!header.empty())
        measurement_.meta.set(layout == Layout::range_free ? "comment" : "header", std::move(header));
    std::vector<double> values;
    values.reserve(std::min<std::size_t>(range->range.points * 2, 1 << 20));
    std::vector<double> row;
    std::string trailer;
    std::size_t last_value_line = line_number_;
    for (;;) {
        auto line = next_line();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        const std::string_view text = trim(**line);
        if (text.empty()) continue;
        if (!trailer.empty() || !numbers_of(text, row)) {
            // Text after the values ends them (the trailer of a DMC file).
            if (values.size() < range->range.points)
                return std::unexpected(error("'" + header_text(text.substr(0, 40), kEncoding) +
                                             "' stands where a count belongs"));
            if (!trailer.empty()) trailer += '\n';
            trailer += text_of(text);
            continue;
        }
        values.insert(values.end(), row.begin(), row.end());
        last_value_line = line_number_;
    }
    const std::size_t n = range->range.points;
    if (values.size() < n)
        return std::unexpected(ScanError::at_line(Format::fullprof, last_value_line,
                                                  counts_end_early(values.size(), range->range)));
    if (is_titled(layout)) {
        if (values.size() != n && values.size() != 2 * n)
            return std::unexpected(ScanError::at_line(
                Format::fullprof, last_value_line,
                "the file holds " + std::to_string(values.size()) + " values where the range's " +
                    std::to_string(n) + " counts, or as many counts and uncertainties, belong"));
        if (values.size() == 2 * n) scan.e = std::vector<double>(values.begin() + n, values.end());
        scan.axis = "2Theta";
        scan.unit = "deg";
    } else if (values.size() > n) {
        scan.meta.set("values_after_range", static_cast<std::int64_t>(values.size() - n));
    }
    values.resize(n);
    scan.y = std::move(values);
    scan.x = evenly_spaced(range->range.start, range->range.step, n);
    if (!trailer.empty()) measurement_.meta.set("trailer", std::move(trailer));
    measurement_.scans.push_back(std::move(scan));
    return std::move(measurement_);
}

ScanResult Reader::read() {
    measurement_.format = Format::fullprof;
    for (std::size_t i = 0; i < kShapeLines; ++i) {
        auto line = lines_.next();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        first_.emplace_back(**line);
    }
    const std::vector<std::string_view> views(first_.begin(), first_.end());
    const auto shape = shape_of(views);
    if (!shape)
        return std::unexpected(ScanError::format(
            Format::fullprof, "the first lines fit none of the layouts (XYDATA, D1B, D1A, or a "
                              "\"start step stop\" line before counts)"));
    measurement_.meta.set("layout", std::string(layout_name(shape->layout)));
    if (const auto instrm = instrm_of(shape->layout)) measurement_.meta.set("instrm", *instrm);
    switch (shape->layout) {
        case Layout::xydata: return read_xydata();
        case Layout::d1b:
        case Layout::d1a: return read_pairs(shape->layout);
        default: return read_range(shape->layout, shape->range_line);
    }
}

}  // namespace

ScanResult read_fullprof(ByteSource source) { return Reader(std::move(source)).read(); }

Claim claims_fullprof(const Head& head) {
    // On the stack: every input's head is asked.
    std::array<std::string_view, kShapeLines> lines;
    std::size_t count = 0;
    std::string_view rest = head.text;
    while (!rest.empty() && count < kShapeLines) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos && head.cut) break;
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines[count++] = line;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return shape_of(std::span(lines.data(), count)) ? Claim::yes : Claim::no;
}

}  // namespace difrak::scans
