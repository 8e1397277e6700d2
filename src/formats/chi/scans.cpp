// .chi files: powder patterns integrated from area-detector images. Two forms are written:
//
// - Fit2D: a title, the x label with its unit in brackets, the y label, the point count (and
//   the number of curves when more than one), then the rows "x y1 [y2 ...]", numbers separated
//   by white space or commas.
//       2-Theta Angle (Degrees)    -> axis 2theta, unit deg
//       Q (Inverse Nanometres)     -> axis q, unit 1/nm      (the values stay as written)
//   The x label is the scan's axis as written; read_measurement settles it to the vocabulary's
//   words (axis_vocabulary.hpp).
//   The labels are kept (title, x_label, y_label) and the count as points_declared; the rows
//   present are returned, so a count larger than the rows shows in the metadata. Each curve is
//   a scan over the same x.
// - Commented: '#' header lines, then rows, read by the column rules (column_text.hpp):
//       # Wavelength: 1.671e-11 m  -> wavelength 0.1671 (Å)
//       #   q_A^-1   I             -> axis q, unit 1/A
//
// Header text that is not UTF-8 is read as Windows-1252.

#include "formats/chi/fit2d_head.hpp"

#include <array>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "formats/columns/scans_text.hpp"
#include "formats/kit/header_text.hpp"
#include "formats/kit/numbered_lines.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

constexpr Format kFormat = Format::chi;
// Header text that is not UTF-8 is Windows-1252.
constexpr Legacy kEncoding = Legacy::windows_1252;
constexpr std::size_t kHeadLines = 4;

struct CountLine {
    std::int64_t points = 0;
    std::int64_t curves = 1;
};

std::optional<CountLine> count_line(std::string_view text) {
    Fields fields(text);
    const auto first = fields.next();
    if (!first) return std::nullopt;
    CountLine count;
    const auto points = whole_number(*first);
    if (!points) return std::nullopt;
    count.points = static_cast<std::int64_t>(*points);
    if (const auto second = fields.next()) {
        const auto curves = whole_number(*second);
        if (!curves || *curves == 0 || fields.next()) return std::nullopt;
        count.curves = static_cast<std::int64_t>(*curves);
    }
    return count;
}

bool is_row_of_numbers(std::string_view text) {
    Fields fields(text, true);
    bool any = false;
    while (const auto field = fields.next()) {
        if (!parse_number(*field)) return false;
        any = true;
    }
    return any;
}


ScanResult read_fit2d(const std::array<std::string, kHeadLines>& head, NumberedLines& lines,
                      std::uint64_t input_size) {
    Measurement measurement;
    measurement.format = kFormat;
    const CountLine count = *count_line(trim(head[3]));
    for (const auto& [index, key] :
         std::array<std::pair<std::size_t, std::string_view>, 3>{
             {{0, "title"}, {1, "x_label"}, {2, "y_label"}}}) {
        const std::string_view text = trim(head[index]);
        if (!text.empty()) measurement.meta.set(std::string(key), header_text(text, kEncoding));
    }
    measurement.meta.set("points_declared", count.points);

    const auto columns = static_cast<std::size_t>(count.curves) + 1;
    std::vector<double> x;
    std::vector<std::vector<double>> ys;  // one per curve, made once the first row has come
    std::vector<double> row;
    // The declared count sizes the columns only as far as the input could hold it.
    const std::size_t reserve = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count.points), input_size / 4));
    for (;;) {
        auto line = lines.next();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        const std::string_view text = trim(**line);
        if (text.empty()) continue;
        row.clear();
        Fields fields(text, true);
        while (const auto field = fields.next()) {
            const auto number = parse_number(*field);
            if (!number) {
                return std::unexpected(lines.here("a row holds something that is not a number"));
            }
            if (row.size() == columns) {
                return std::unexpected(lines.here("a row holds more than the " + std::to_string(columns) +
                                            " numbers the count line declares"));
            }
            row.push_back(*number);
        }
        if (row.size() < columns) {
            return std::unexpected(lines.here("a row holds " + std::to_string(row.size()) + " of the " +
                                        std::to_string(columns) + " numbers the count line declares"));
        }
        if (ys.empty()) {
            ys.resize(columns - 1);
            x.reserve(reserve);
            for (auto& y : ys) y.reserve(reserve);
        }
        x.push_back(row[0]);
        for (std::size_t curve = 0; curve < ys.size(); ++curve) ys[curve].push_back(row[curve + 1]);
    }
    if (x.empty()) {
        return std::unexpected(ScanError::format(
            kFormat, "no rows after the count line (" + std::to_string(count.points) + " declared)"));
    }
    const std::string_view x_label = trim(head[1]);
    for (std::size_t curve = 0; curve < ys.size(); ++curve) {
        Scan scan;
        scan.x = curve + 1 == ys.size() ? std::move(x) : x;
        scan.y = std::move(ys[curve]);
        if (!x_label.empty()) scan.axis = header_text(x_label, kEncoding);
        measurement.scans.push_back(std::move(scan));
    }
    return measurement;
}

// A line for the column rules, which take UTF-8.
void take_commented(std::string_view bytes, ColumnRows& rows) {
    ++rows.lines;
    if (is_valid_utf8(bytes)) {
        read_column_line(bytes, Separators::commas, rows);
        return;
    }
    read_column_line(header_text(bytes, kEncoding), Separators::commas, rows);
}

}  // namespace

bool is_fit2d_head(std::span<const std::string_view> lines) {
    if (lines.size() < kHeadLines) return false;
    const std::string_view title = trim(lines[0]);
    if (!title.empty() && title.front() == '#') return false;
    if (is_row_of_numbers(lines[1])) return false;
    return count_line(trim(lines[3])).has_value();
}

ScanResult read_chi(ByteSource source) {
    const std::uint64_t input_size = source.size().value_or(0);
    NumberedLines lines(source, kFormat);
    std::array<std::string, kHeadLines> head;
    std::size_t head_lines = 0;
    while (head_lines < kHeadLines) {
        auto line = lines.next();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        head[head_lines++] = std::string(**line);
    }
    const std::array<std::string_view, kHeadLines> head_views = {head[0], head[1], head[2],
                                                                 head[3]};
    if (is_fit2d_head(std::span(head_views.data(), head_lines)))
        return read_fit2d(head, lines, input_size);

    ColumnRows rows;
    for (std::size_t i = 0; i < head_lines; ++i) take_commented(head[i], rows);
    for (;;) {
        auto line = lines.next();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        take_commented(**line, rows);
    }
    if (!rows.has_point()) {
        return std::unexpected(
            ScanError::format(kFormat, "no rows of numbers in " + std::to_string(rows.lines) + " lines"));
    }
    return column_measurement(std::move(rows), kFormat);
}

namespace {

// A Fit2D header (title, x label, y label, count) over a first row of numbers.
bool is_fit2d(const Head& head) {
    std::array<std::string_view, 5> lines;
    std::size_t count = 0;
    head.for_each_line([&](std::string_view line) {
        lines[count++] = line;
        return count < lines.size();
    });
    if (count < lines.size() || !is_fit2d_head(std::span(lines.data(), 4))) return false;
    Fields fields(lines[4], true);
    std::size_t numbers = 0;
    while (const auto field = fields.next()) {
        if (!parse_number(*field)) return false;
        ++numbers;
    }
    return numbers >= 2;
}

}  // namespace

// A .chi name, or a Fit2D header over rows where the name names no other format (a Fit2D header
// over rows is also rows of numbers, which another format's name keeps for it).
Claim claims_chi(const Head& head) {
    if (head.named == Format::chi || (!head.named && is_fit2d(head))) return Claim::yes;
    return Claim::no;
}

}  // namespace difrak::scans
