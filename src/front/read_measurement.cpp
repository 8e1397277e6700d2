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

#include "front/read_measurement.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "formats/registry.hpp"
#include "front/read_pattern.hpp"
#include "base/text.hpp"
#include "formats/chi/fit2d_head.hpp"
#include "formats/readers.hpp"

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

// Rows of numbers: csv when a comma separates the first row's numbers, xye with three or more
// numbers, xy with two.
std::optional<Format> columns_of(std::string_view head, bool head_is_cut,
                                 std::string_view extension) {
    std::optional<Format> found;
    for_each_head_line(head, head_is_cut, [&](std::string_view line) {
        if (line.empty() || line.front() == '#' || line.front() == '!') return true;
        for (bool commas : {false, true}) {
            Fields fields(line, commas);
            std::size_t numbers = 0;
            while (const auto field = fields.next()) {
                if (!parse_number(*field)) break;
                ++numbers;
            }
            if (numbers >= 2) {
                found = commas && contains(line, ",") ? Format::csv
                        : numbers >= 3               ? Format::xye
                                                     : Format::xy;
                return false;
            }
        }
        return true;
    });
    if (!found) return std::nullopt;
    // The name breaks the tie between the three column formats.
    if (const auto named = by_extension(extension)) return named;
    return found;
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
    if (!format) {
        std::array<char, kHeadSize> head;
        std::size_t filled = 0;
        while (filled < head.size()) {
            auto got = source.read(head.data() + filled, head.size() - filled);
            if (!got) return std::unexpected(ScanError(got.error()));
            if (*got == 0) break;
            filled += *got;
        }
        if (auto moved = source.seek(0); !moved) return std::unexpected(ScanError(moved.error()));
        format = detect_format(std::span(head.data(), filled), name);
        if (!format) {
            if (filled == 0) return std::unexpected(ScanError::unrecognised("the input is empty"));
            return std::unexpected(ScanError::unrecognised(
                "the format is not recognised from the contents or the name; name it with "
                "format="));
        }
    }
    return formats::row_of(*format).read(std::move(source));
}

ScanResult read_measurement(const std::string& path, std::optional<Format> format) {
    auto source = ByteSource::open_file(path);
    if (!source) return std::unexpected(ScanError(source.error()));
    return read_measurement(std::move(*source), path, format);
}

}  // namespace difrak::scans
