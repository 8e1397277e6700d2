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

#include <array>
#include <string>
#include <string_view>

#include "comment_meta.hpp"
#include "lib/line_reader.hpp"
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

ScanResult read_columns(ByteSource source, Format format, bool commas_separate) {
    Measurement measurement;
    measurement.format = format;
    Scan scan;
    std::vector<double> e;
    std::optional<ColumnNames> names;
    std::size_t line_number = 0;
    LineReader lines(std::move(source));
    for (;;) {
        auto line = lines.next();
        if (!line) {
            const IoError& error = line.error();
            if (error.os_error() != 0) return std::unexpected(ScanError(error));
            return std::unexpected(ScanError::format(
                format, error.text() + " (line " + std::to_string(line_number + 1) + ")"));
        }
        if (!*line) break;
        ++line_number;
        const std::string_view text = trim(**line);
        if (text.empty()) continue;
        const bool comment = text.front() == '#' || text.front() == '!';
        if (comment) take_comment(text, measurement.meta);

        const std::size_t before = scan.x.size();
        if (!comment) {
            std::array<std::string_view, 3> fields;
            std::size_t count = 0;
            Fields cutter(text, commas_separate);
            while (count < fields.size()) {
                const auto field = cutter.next();
                if (!field) break;
                fields[count++] = *field;
            }
            parse_columns(std::span(fields.data(), count), scan.x, scan.y, e);
        }
        if (scan.x.size() == before && scan.x.empty()) {
            const std::string_view words = comment ? trim(text.substr(1)) : text;
            if (words.find_first_of(":=") == std::string_view::npos) {
                if (auto found = column_names(words, commas_separate, comment)) names = std::move(found);
            }
        }
    }
    if (scan.x.empty()) {
        return std::unexpected(ScanError::format(
            format, "no rows of numbers in " + std::to_string(line_number) + " lines"));
    }
    if (!e.empty() && e.size() == scan.x.size()) scan.e = std::move(e);
    if (names) {
        scan.axis = std::move(names->axis);
        scan.unit = std::move(names->unit);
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
