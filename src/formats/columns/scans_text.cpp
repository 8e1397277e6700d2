#include "formats/columns/scans_text.hpp"

#include <array>

#include "formats/kit/comment_meta.hpp"
#include "base/text.hpp"
#include "formats/columns/rows.hpp"

namespace difrak::scans {
namespace {

// The axis (and unit, where the name carries one) a column name stands for, in the spelling the
// other formats use: "2theta" -> 2Theta; pyFAI's "2th_deg" -> 2Theta in deg, "q_nm^-1" -> Q in
// 1/nm, "q_A^-1" -> Q in 1/A, "r_mm" -> r in mm; "chi_Q" and "chi_2theta" of .chi files.
ColumnNames axis_of(std::string_view name) {
    const std::string key = ascii_lower(name);
    if (key == "2theta" || key == "2-theta" || key == "2th" || key == "tth" ||
        key == "twotheta" || key == "2\xce\xb8" || key == "chi_2theta")
        return {"2Theta", std::nullopt};
    if (key == "2th_deg") return {"2Theta", "deg"};
    if (key == "2th_rad") return {"2Theta", "rad"};
    if (key == "q_nm^-1") return {"Q", "1/nm"};
    if (key == "q_a^-1") return {"Q", "1/A"};
    if (key == "q" || key == "chi_q") return {"Q", std::nullopt};
    if (key == "r_mm") return {"r", "mm"};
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

}  // namespace

void ColumnRows::clear() {
    x.clear();
    y.clear();
    e.clear();
    meta = Meta{};
    names.reset();
    lines = 0;
    bad_line.reset();
}

void ColumnRows::append(ColumnRows&& later) {
    if (!has_point() && later.names) names = std::move(later.names);
    for (auto& [key, value] : later.meta.take()) meta.set(std::move(key), std::move(value));
    if (later.bad_line) bad_line = lines + *later.bad_line;
    lines += later.lines;
    x.insert(x.end(), later.x.begin(), later.x.end());
    y.insert(y.end(), later.y.begin(), later.y.end());
    e.insert(e.end(), later.e.begin(), later.e.end());
}

void read_column_line(std::string_view line, bool commas_separate, ColumnRows& rows) {
    const std::string_view start = trim_start(line);
    if (start.empty()) return;
    const bool comment = start.front() == '#' || start.front() == '!';
    // After the first point, a line that is no comment can only be a row (the fields pass over
    // white space at its end).
    if (!comment && rows.has_point()) {
        parse_columns(start, commas_separate, rows.x, rows.y, rows.e);
        return;
    }
    const std::string_view text = trim(start);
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

Scan column_scan(ColumnRows&& rows) {
    Scan scan;
    scan.x = std::move(rows.x);
    scan.y = std::move(rows.y);
    if (!rows.e.empty() && rows.e.size() == scan.x.size()) scan.e = std::move(rows.e);
    if (rows.names) {
        scan.axis = std::move(rows.names->axis);
        scan.unit = std::move(rows.names->unit);
    }
    return scan;
}

}  // namespace difrak::scans
