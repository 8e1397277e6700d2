// Format detection and the entry points of difrak_scans.
//
// Contents decide first, the file name's extension only where contents leave a choice:
//   "RAW_1.06Powdat"          -> stoe_raw     "RAW1.01", "RAW4.00", "RAW2", "RAW " -> bruker_raw
//   "PK\3\4" + "Experiment"   -> brml         other ZIP archives -> rasx (brml by extension)
//   "<?xml" / "<xrdMeasurements" -> xrdml     "*RAS_DATA_START" -> ras
//   "_FILEVERSION" / "_DRIVE" -> uxd          a line starting "BANK" or "TIME_MAP" -> gsas
//   "_RANGE_CNT = 69", "_STEPPING_DRIVE = PHI", "_HEADER_LENGTH = 304" (a RAW header dump) -> uxd
//   ".chi" name, or a Fit2D header (title, labels, count) over rows not named xy/xye/csv -> chi
//   rows of numbers -> csv, xye or xy;  where contents do not tell, the name: ".uxd" -> uxd
// Rows of numbers count only as steady columns of two or three ("10 167 12.6"); rows of ten
// counts under a line of counts and ranges are no format this library reads.

#include "front/read_measurement.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "base/byte_input.hpp"
#include "base/text.hpp"
#include "formats/chi/fit2d_head.hpp"
#include "formats/columns/scans_text.hpp"
#include "formats/readers.hpp"
#include "formats/registry.hpp"
#include "front/read_pattern.hpp"

namespace difrak::scans {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The lines of the head, the last one dropped when the head cut it.
template <typename Visit>
void for_each_head_line(std::string_view head, bool head_is_cut, Visit visit) {
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        if (end == std::string_view::npos && head_is_cut) return;
        const std::string_view line = head.substr(0, end);
        if (!visit(trim(line))) return;
        if (end == std::string_view::npos) return;
        head.remove_prefix(end + 1);
    }
}

bool starts_with_ignoring_case(std::string_view text, std::string_view upper_prefix) {
    if (text.size() < upper_prefix.size()) return false;
    for (std::size_t i = 0; i < upper_prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != upper_prefix[i]) return false;
    }
    return true;
}

// A key line of a RAW file's headers dumped as text, which UXD's reader reads.
bool is_raw_header_key(std::string_view line) {
    return contains(line, "=") && (starts_with_ignoring_case(line, "_RANGE_CNT") ||
                                   starts_with_ignoring_case(line, "_STEPPING_DRIVE") ||
                                   starts_with_ignoring_case(line, "_HEADER_LENGTH"));
}

// A Fit2D .chi header (title, x label, y label, count) and a first row of numbers under it.
bool is_fit2d(std::string_view head, bool head_is_cut) {
    std::array<std::string_view, 5> lines;
    std::size_t count = 0;
    for_each_head_line(head, head_is_cut, [&](std::string_view line) {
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

bool is_gsas_extension(std::string_view extension) {
    return formats::format_named_by(extension) == Format::gsas;
}

// The column format an extension names, if any.
std::optional<Format> by_extension(std::string_view extension) {
    const auto named = formats::format_named_by(extension);
    if (named == Format::xy || named == Format::xye || named == Format::csv) return named;
    return std::nullopt;
}

// How many rows of numbers the column check looks at.
constexpr std::size_t kRowsChecked = 10;

// Rows of numbers as columns of one kind: from the first line whose first two fields are
// numbers (header lines before it are passed over), the next rows up to kRowsChecked hold the
// same two or three numbers with the same separators. csv when commas or semicolons separate
// them, else xye with three and xy with two. Nothing when the head holds no row; the reason when
// its rows are not columns ("line 4 holds 6 numbers"), as in headers of counts and ranges over
// rows of ten counts.
std::expected<std::optional<Format>, std::string> rows_of(std::string_view head,
                                                          bool head_is_cut) {
    std::optional<RowShape> first;
    std::size_t line_number = 0, first_line = 0, rows = 0;
    std::string refusal;
    for_each_head_line(head, head_is_cut, [&](std::string_view line) {
        ++line_number;
        if (line.empty() || line.front() == '#' || line.front() == '!') return true;
        const auto shape = row_shape(line);
        const std::string where = "line " + std::to_string(line_number);
        if (!first) {
            if (!shape) return true;
            first = shape;
            first_line = line_number;
            if (!shape->all_numbers) {
                refusal = where + " holds numbers and text";
            } else if (shape->fields > 3) {
                refusal = where + " holds " + std::to_string(shape->fields) + " numbers";
            }
            return refusal.empty() && ++rows < kRowsChecked;
        }
        if (!shape || !shape->all_numbers || shape->separators != first->separators ||
            shape->fields != first->fields) {
            const std::string held =
                !shape                 ? (parse_number(line) ? "1 number" : "text")
                : !shape->all_numbers  ? "numbers and text"
                : shape->fields != first->fields
                    ? std::to_string(shape->fields) + " numbers"
                    : std::to_string(shape->fields) + " numbers between other separators";
            refusal = "line " + std::to_string(first_line) + " holds " +
                      std::to_string(first->fields) + " numbers, " + where + " holds " + held;
            return false;
        }
        return ++rows < kRowsChecked;
    });
    if (!refusal.empty())
        return std::unexpected("its rows of numbers are not columns of two or three (" + refusal +
                               ")");
    if (!first) return std::nullopt;
    if (first->separators != Separators::spaces) return Format::csv;
    return first->fields == 3 ? Format::xye : Format::xy;
}

// Rows of numbers as columns, the name breaking the tie between the three column formats.
std::optional<Format> columns_of(std::string_view head, bool head_is_cut,
                                 std::string_view extension) {
    const auto rows = rows_of(head, head_is_cut);
    if (!rows || !*rows) return std::nullopt;
    if (const auto named = by_extension(extension)) return named;
    return *rows;
}

// Why an input's format is not recognised: nothing in its head tells it, or its rows of numbers
// are no columns.
std::string unrecognised_text(std::span<const char> bytes) {
    std::string_view head(bytes.data(), bytes.size());
    if (starts_with(head, "\xEF\xBB\xBF")) head.remove_prefix(3);
    std::string text = "the format is not recognised from the contents or the name";
    if (const auto rows = rows_of(head, bytes.size() >= kHeadSize); !rows)
        text += "; " + rows.error();
    return text + "; name it with format=";
}


}  // namespace

std::optional<Format> detect_format(std::span<const char> bytes, std::string_view name) {
    std::string_view head(bytes.data(), bytes.size());
    const bool head_is_cut = bytes.size() >= kHeadSize;
    const std::string extension = extension_of(name);
    const std::optional<Format> named = formats::format_named_by(extension);

    if (starts_with(head, "RAW_1.06")) return Format::stoe_raw;
    if (starts_with(head, "RAW")) return Format::bruker_raw;
    if (starts_with(head, "PK\x03\x04") || starts_with(head, "PK\x05\x06")) {
        if (contains(head, "Experiment") || named == Format::brml) return Format::brml;
        return Format::rasx;
    }
    if (starts_with(head, "\xEF\xBB\xBF")) head.remove_prefix(3);
    const std::string_view text = trim_start(head);
    if (starts_with(text, "<")) {
        if (contains(head, "<xrdMeasurements") || named == Format::xrdml) return Format::xrdml;
        return std::nullopt;
    }
    if (contains(head, "*RAS_DATA_START") || contains(head, "*RAS_HEADER_START"))
        return Format::ras;

    bool uxd = false, gsas = false;
    for_each_head_line(head, head_is_cut, [&](std::string_view line) {
        if (starts_with_ignoring_case(line, "_FILEVERSION") ||
            starts_with_ignoring_case(line, "_DRIVE") || is_raw_header_key(line))
            uxd = true;
        // A BANK line, or what only a GSAS header holds before a long one: a time map table or
        // the instrument parameter file's name.
        if (starts_with(line, "BANK ") || line == "BANK" || starts_with(line, "TIME_MAP") ||
            starts_with(line, "Instrument parameter file:"))
            gsas = true;
        return !uxd && !gsas;
    });
    if (uxd) return Format::uxd;
    if (gsas) return Format::gsas;
    // A Fit2D header over rows is also rows of numbers: a column format's name keeps them so.
    if (named == Format::chi || (!by_extension(extension) && is_fit2d(head, head_is_cut)))
        return Format::chi;
    if (auto columns = columns_of(head, head_is_cut, extension)) return columns;
    // A GSAS header longer than the head: its usual names still tell.
    if (is_gsas_extension(extension)) return Format::gsas;
    // A UXD header longer than the head.
    if (named == Format::uxd) return Format::uxd;
    return by_extension(extension);
}

ScanResult read_measurement(ByteSource source, std::string_view name,
                            std::optional<Format> format) {
    if (format) return formats::row_of(*format).read(std::move(source));
    std::array<char, kHeadSize> head;
    const auto filled = read_full(source, head.data(), head.size());
    if (!filled) return std::unexpected(ScanError(filled.error()));
    if (auto moved = source.seek(0); !moved) return std::unexpected(ScanError(moved.error()));
    const std::span<const char> bytes(head.data(), *filled);
    const auto detected = detect_format(bytes, name);
    if (!detected) {
        if (bytes.empty()) return std::unexpected(ScanError::unrecognised("the input is empty"));
        return std::unexpected(ScanError::unrecognised(unrecognised_text(bytes)));
    }
    auto result = formats::row_of(*detected).read(std::move(source));
    // Rows of numbers are the last guess: where neither a format's marks nor the name chose the
    // column reader, its failure says so.
    const bool column_guess = (detected == Format::xy || detected == Format::xye ||
                               detected == Format::csv) &&
                              !by_extension(extension_of(name));
    if (!result && column_guess) return std::unexpected(result.error().as_guess());
    return result;
}

ScanResult read_measurement(const std::string& path, std::optional<Format> format) {
    auto source = ByteSource::open_file(path);
    if (!source) return std::unexpected(ScanError(source.error()));
    return read_measurement(std::move(*source), path, format);
}

}  // namespace difrak::scans
