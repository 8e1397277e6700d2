// Column text as difrak_scans reads it (xy, xye and csv).
//
// Rows are read with the same rule as difrak's column reader, so both give the same numbers: a
// line whose first two fields are numbers is a point, a third number is its uncertainty, and
// uncertainties are kept only when every point has one. Around the rows:
// - a comment line ("#" or "!") of the form "# key: value" or "# key = value" is metadata; a
//   value that is a number is kept as a number ("# wavelength = 1.5406" -> wavelength 1.5406);
// - the last line before the first point whose fields are all words names the columns; its
//   first name sets the axis ("Angle,Intensity" -> axis "Angle"), and a unit written right after
//   the name in brackets sets the unit ("q (1/A) I" -> axis "Q", unit "1/A"). In a comment line
//   only a known axis name counts ("#  2theta intensity   su" -> axis "2Theta").
//
//   "# Wavelength: 1.5406"  -> meta Wavelength 1.5406, wavelength 1.5406 (Å)
//   "10.00 167.00 12.60"    -> x 10, y 167, e 12.6

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <thread>

#include "base/line_windows.hpp"
#include "base/reserve_estimate.hpp"
#include "base/utf8.hpp"
#include "comment_meta.hpp"
#include "lib/text.hpp"
#include "parser/columns.hpp"
#include "readers.hpp"

namespace difrak::scans {
namespace {

struct ColumnNames {
    std::optional<std::string> axis;
    std::optional<std::string> unit;
};

// The axis (and unit, where the name carries one) a column name stands for, in the spelling the
// other formats use: "2theta" -> 2Theta; pyFAI's "2th_deg" -> 2Theta in deg, "q_nm^-1" -> Q in
// 1/nm, "q_A^-1" -> Q in 1/A.
ColumnNames axis_of(std::string_view name) {
    const std::string key = ascii_lower(name);
    if (key == "2theta" || key == "2-theta" || key == "2th" || key == "tth" ||
        key == "twotheta" || key == "2\xce\xb8")
        return {"2Theta", std::nullopt};
    if (key == "2th_deg") return {"2Theta", "deg"};
    if (key == "2th_rad") return {"2Theta", "rad"};
    if (key == "q_nm^-1") return {"Q", "1/nm"};
    if (key == "q_a^-1") return {"Q", "1/A"};
    if (key == "q") return {"Q", std::nullopt};
    if (key == "tof") return {"TOF", std::nullopt};
    if (key == "d") return {"d", std::nullopt};
    return {std::string(name), std::nullopt};
}

// "# key: value" / "# key = value": the key is up to the first ':' or '='. The value is kept
// under the key as written; a wavelength is also kept in Å under the common key.
void take_comment(std::string_view text, Meta& meta) {
    const auto pair = key_and_value(trim(text.substr(1)));
    if (!pair) return;
    const auto [key, value] = *pair;
    meta.set(std::string(key), meta_value(value));
    const std::string folded = ascii_lower(key);
    if (folded == "wavelength" || folded == "lambda") {
        if (const auto angstrom = wavelength_in_angstrom(value)) meta.set("wavelength", *angstrom);
    }
}

// Column names from a line of words, or nothing when any field is a number. In a comment, where
// any prose may stand, only a name this reader knows as an axis counts.
std::optional<ColumnNames> column_names(std::string_view text, bool commas_separate,
                                        bool comment) {
    Fields fields(text, commas_separate);
    std::array<std::string_view, 2> first{};
    std::size_t count = 0;
    while (const auto field = fields.next()) {
        if (parse_number(*field)) return std::nullopt;
        if (count < first.size()) first[count] = *field;
        ++count;
    }
    if (count < 2) return std::nullopt;
    ColumnNames names;
    std::string_view name = first[0];
    std::string_view unit;
    // "q(1/A)" in one field, or "q (1/A)" in two.
    if (const std::size_t open = name.find_first_of("(["); open != std::string_view::npos &&
                                                           open > 0) {
        unit = name.substr(open);
        name = name.substr(0, open);
    } else if (first[1].front() == '(' || first[1].front() == '[') {
        unit = first[1];
    }
    if (!unit.empty() && (unit.back() == ')' || unit.back() == ']')) {
        unit = unit.substr(1, unit.size() - 2);
        if (!unit.empty()) names.unit = std::string(unit);
    }
    ColumnNames named = axis_of(name);
    if (comment && named.axis == name) return std::nullopt;
    if (!named.unit) named.unit = std::move(names.unit);
    return named;
}

// What one stretch of lines holds, in order. Stretches read on separate threads are joined in
// input order by `append`, which gives exactly what one pass over all the lines gives.
struct Rows {
    std::vector<double> x, y, e;
    Meta meta;
    std::optional<ColumnNames> names;  // the last names line before the first point
    std::size_t lines = 0;
    std::optional<std::size_t> bad_line;  // the first line that is not UTF-8, counted from 1

    bool has_point() const { return !x.empty(); }

    void append(Rows&& later) {
        if (!has_point() && later.names) names = std::move(later.names);
        for (auto& [key, value] : later.meta.entries()) meta.set(std::move(key), std::move(value));
        if (later.bad_line) bad_line = lines + *later.bad_line;
        lines += later.lines;
        x.insert(x.end(), later.x.begin(), later.x.end());
        y.insert(y.end(), later.y.begin(), later.y.end());
        e.insert(e.end(), later.e.begin(), later.e.end());
    }
};

// The rules of one line (without its line ending).
void read_line(std::string_view line, bool commas_separate, Rows& rows) {
    const std::string_view text = trim(line);
    if (text.empty()) return;
    const bool comment = text.front() == '#' || text.front() == '!';
    if (comment) take_comment(text, rows.meta);
    const bool had_point = rows.has_point();
    if (!comment) parse_columns(text, commas_separate, rows.x, rows.y, rows.e);
    if (!rows.has_point() && !had_point) {
        const std::string_view words = comment ? trim(text.substr(1)) : text;
        if (words.find_first_of(":=") == std::string_view::npos) {
            if (auto found = column_names(words, commas_separate, comment))
                rows.names = std::move(found);
        }
    }
}

// Every line of a stretch of whole lines. A line ends at a line feed, which goes with one
// carriage return right before it. Stops at the first line that is not UTF-8.
void read_lines(std::string_view text, bool commas_separate, Rows& rows) {
    // Whole text valid means every line is: a line feed never sits inside a UTF-8 sequence.
    const bool valid = is_valid_utf8(text);
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        ++rows.lines;
        if (!valid && !is_valid_utf8(line)) {
            rows.bad_line = rows.lines;
            return;
        }
        read_line(line, commas_separate, rows);
    }
}

// Windows of this many bytes per thread; inputs below kParallelBytes are read on one thread,
// where starting another would cost more than it saves.
constexpr std::size_t kSliceBytes = std::size_t{2} << 20;
constexpr std::size_t kParallelBytes = std::size_t{1} << 20;

unsigned reading_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 8u);
}

ScanResult read_columns(ByteSource source, Format format, bool commas_separate) {
    const unsigned threads = reading_threads();
    // A row takes at least four bytes ("1 2\n").
    ReserveEstimate estimate(source.size().value_or(0), 4);
    Rows rows;
    std::vector<Rows> later;
    auto read = for_each_line_window(
        source, kSliceBytes * threads, [&](std::string_view window) {
            const auto slices =
                split_at_lines(window, window.size() >= kParallelBytes ? threads : 1);
            // The first slice goes straight into the result; the others into their own rows,
            // joined in order after.
            later.assign(slices.size() - 1, Rows{});
            run_on_threads(slices.size(), [&](std::size_t index) {
                read_lines(slices[index], commas_separate, index == 0 ? rows : later[index - 1]);
            });
            for (Rows& part : later) {
                if (rows.bad_line) break;
                rows.append(std::move(part));
            }
            estimate.add_bytes(window.size());
            if (const auto capacity = estimate.capacity(rows.x.size())) {
                rows.x.reserve(*capacity);
                rows.y.reserve(*capacity);
                if (rows.e.size() == rows.x.size()) rows.e.reserve(*capacity);
            }
            return !rows.bad_line;
        });
    if (!read) {
        if (read.error().os_error() != 0) return std::unexpected(ScanError(read.error()));
        return std::unexpected(ScanError::format(format, read.error().text()));
    }
    if (rows.bad_line) {
        return std::unexpected(ScanError::format(
            format, IoError::invalid_utf8().text() + " (line " + std::to_string(*rows.bad_line) +
                        ")"));
    }
    if (rows.x.empty()) {
        return std::unexpected(ScanError::format(
            format, "no rows of numbers in " + std::to_string(rows.lines) + " lines"));
    }
    Measurement measurement;
    measurement.format = format;
    measurement.meta = std::move(rows.meta);
    Scan scan;
    scan.x = std::move(rows.x);
    scan.y = std::move(rows.y);
    if (!rows.e.empty() && rows.e.size() == scan.x.size()) scan.e = std::move(rows.e);
    if (rows.names) {
        scan.axis = std::move(rows.names->axis);
        scan.unit = std::move(rows.names->unit);
    }
    measurement.scans.push_back(std::move(scan));
    return measurement;
}

}  // namespace

ScanResult read_xy(ByteSource source) { return read_columns(std::move(source), Format::xy, false); }
ScanResult read_xye(ByteSource source) {
    return read_columns(std::move(source), Format::xye, false);
}
ScanResult read_csv(ByteSource source) { return read_columns(std::move(source), Format::csv, true); }

}  // namespace difrak::scans
