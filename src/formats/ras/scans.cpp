// Rigaku RAS: text, CRLF lines. Each block from *RAS_HEADER_START to *RAS_INT_END is a scan:
// a header of `*KEY "value"` lines, then rows of position, intensity and attenuation factor.
//
//   *RAS_DATA_START
//   *RAS_HEADER_START
//   *MEAS_SCAN_AXIS_X_INTERNAL "TwoTheta"
//   *MEAS_DATA_COUNT "1401.0000000000"
//   *RAS_HEADER_END
//   *RAS_INT_START
//   2.0000 7994.0000 1.0000          ->  x 2, y 7994 × 1
//   *RAS_INT_END
//   *RAS_DATA_END
//
// - y is the intensity times the factor in the third column (1 where a row has two).
// - Every header key is kept in the scan's metadata without its "*": a value that is a number
//   as a number, any other as text. Header text is Shift-JIS ("日本語|English" pairs): keys and
//   numbers are ASCII; a text value that is not UTF-8 is decoded from Shift-JIS.
// - Axis and unit: *MEAS_SCAN_AXIS_X_INTERNAL ("TwoTheta", "Phi") and *MEAS_SCAN_UNIT_X, as
//   written (read_measurement settles them); y_unit "counts" or "cps" from *MEAS_SCAN_UNIT_Y. The wavelength follows *MEAS_COND_XG_WAVE_TYPE: "Ka" gives Kα1 (with Kα2
//   and Kβ), "Ka1" Kα1, "Kb" Kβ, from *HW_XG_WAVE_LENGTH_ALPHA1/ALPHA2/BETA; another type sets
//   none. The measurement's common keys come from the first header.
// - The time per step is *MEAS_SCAN_SPEED in seconds ("sec" units) or step × 60 / speed for a
//   speed per minute. *MEAS_SCAN_START_TIME "11/01/12 12:55:51" (month/day/year) becomes
//   "started" 2012-11-01T12:55:51.
// - A scan whose rows differ from *MEAS_DATA_COUNT, a block left open and a file without its
//   closing *RAS_DATA_END are errors: a cut file never reads as a shorter one.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.hpp"
#include "formats/kit/dates.hpp"
#include "formats/kit/header_text.hpp"
#include "formats/kit/meta_setters.hpp"
#include "formats/kit/axis_vocabulary.hpp"
#include "formats/kit/numbered_lines.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

constexpr Format kFormat = Format::ras;
// Header text is Shift-JIS.
constexpr Legacy kEncoding = Legacy::shift_jis;

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The English half of a "日本語|English" pair, or the whole text.
std::string_view english(std::string_view text) {
    const std::size_t bar = text.rfind('|');
    return bar == std::string_view::npos ? text : text.substr(bar + 1);
}

// "11/01/12 12:55:51": the date month first, a space, the time.
std::optional<std::string> iso_of_start_time(std::string_view text) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    return iso_of_mm_dd_yy(text.substr(0, space), trim_ascii(text.substr(space + 1)));
}

// Keys whose values are text even when they read as numbers ("FILE_SAMPLE "1234"").
bool is_text_key(std::string_view key) {
    static constexpr std::array<std::string_view, 14> kKeys = {
        "FILE_SAMPLE", "FILE_OPERATOR", "FILE_COMMENT", "FILE_MEMO", "FILE_USERGROUP",
        "HW_GONIOMETER_NAME", "HW_XG_TARGET_NAME", "MEAS_COND_XG_WAVE_TYPE", "MEAS_SCAN_START_TIME",
        "MEAS_SCAN_END_TIME", "MEAS_SCAN_AXIS_X", "MEAS_SCAN_AXIS_X_INTERNAL", "MEAS_SCAN_UNIT_X",
        "MEAS_SCAN_SPEED_UNIT"};
    return std::ranges::find(kKeys, key) != kKeys.end();
}

// The common keys one header states for the whole measurement.
void take_common(const Meta& header, Meta& out) {
    if (const std::string* anode = text_in(header, "HW_XG_TARGET_NAME"); anode && !anode->empty())
        out.set("anode", *anode);
    const auto alpha1 = number_in(header, "HW_XG_WAVE_LENGTH_ALPHA1");
    const auto alpha2 = number_in(header, "HW_XG_WAVE_LENGTH_ALPHA2");
    const auto beta = number_in(header, "HW_XG_WAVE_LENGTH_BETA");
    if (const std::string* type = text_in(header, "MEAS_COND_XG_WAVE_TYPE")) {
        if (*type == "Ka") {
            set_if_present(out, "wavelength", alpha1);
            set_if_present(out, "wavelength_ka2", alpha2);
            set_if_present(out, "wavelength_kb", beta);
        } else if (*type == "Ka1") {
            set_if_present(out, "wavelength", alpha1);
        } else if (*type == "Kb") {
            set_if_present(out, "wavelength", beta);
        }
    }
    if (const auto kv = number_in(header, "MEAS_COND_XG_VOLTAGE")) {
        const std::string* unit = text_in(header, "HW_XG_VOLTAGE_UNIT");
        if (!unit || *unit == "kV") out.set("voltage_kv", *kv);
    }
    if (const auto ma = number_in(header, "MEAS_COND_XG_CURRENT")) {
        const std::string* unit = text_in(header, "HW_XG_CURRENT_UNIT");
        if (!unit || *unit == "mA") out.set("current_ma", *ma);
    }
    for (auto [key, common] : {std::pair{"FILE_SAMPLE", "sample"}, std::pair{"FILE_OPERATOR", "operator"},
                               std::pair{"FILE_COMMENT", "comment"}}) {
        if (const std::string* value = text_in(header, key)) set_text(out, common, trim_ascii(*value));
    }
    if (const std::string* name = text_in(header, "HW_GONIOMETER_NAME"))
        set_text(out, "instrument", trim_ascii(english(*name)));
}

// The keys one header states for its own scan.
void take_scan(Scan& scan) {
    const Meta& header = scan.meta;
    if (const std::string* axis = text_in(header, "MEAS_SCAN_AXIS_X_INTERNAL"); axis && !axis->empty())
        scan.axis = *axis;
    if (const std::string* unit = text_in(header, "MEAS_SCAN_UNIT_X"); unit && !unit->empty())
        scan.unit = *unit;
    std::optional<double> seconds;
    const auto speed = number_in(header, "MEAS_SCAN_SPEED");
    const std::string* speed_unit = text_in(header, "MEAS_SCAN_SPEED_UNIT");
    if (speed && speed_unit && *speed > 0) {
        const std::string_view unit = *speed_unit;
        if (unit.starts_with("sec") || unit == "s") {
            seconds = *speed;
        } else if (unit.ends_with("/min")) {
            if (const auto step = number_in(header, "MEAS_SCAN_STEP"); step && *step != 0)
                seconds = (*step < 0 ? -*step : *step) * 60 / *speed;
        }
    }
    std::optional<std::string> started;
    if (const std::string* time = text_in(header, "MEAS_SCAN_START_TIME")) started = iso_of_start_time(*time);
    set_if_present(scan.meta, "time_per_step", seconds);
    if (const std::string* unit = text_in(header, "MEAS_SCAN_UNIT_Y")) {
        if (const auto counted = intensity_unit_named(*unit)) scan.meta.set("y_unit", std::string(*counted));
    }
    set_if_present(scan.meta, "started", std::move(started));
}

// "*KEY value" -> KEY and value, the quotes around the value removed.
std::pair<std::string_view, std::string_view> split_header(std::string_view line) {
    line.remove_prefix(1);
    std::size_t cut = 0;
    while (cut < line.size() && !is_ascii_space(line[cut])) ++cut;
    const std::string_view key = line.substr(0, cut);
    std::string_view value = trim_ascii(line.substr(cut));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return {key, value};
}

enum class State { Outside, Header, BeforeRows, Rows };

}  // namespace

ScanResult read_ras(ByteSource source) {
    Measurement measurement;
    measurement.format = kFormat;
    NumberedLines lines(source, kFormat);  // header text is Shift-JIS
    State state = State::Outside;
    bool data_ended = false;
    bool any_marker = false;
    std::size_t block_line = 0;  // where the open block started
    Scan scan;
    for (;;) {
        auto next = lines.next();
        if (!next) return std::unexpected(next.error());
        if (!*next) break;
        const std::string_view line = trim_ascii(**next);
        if (line.empty()) continue;

        if (line.front() == '*') {
            const auto [key, value] = split_header(line);
            if (key == "RAS_DATA_START") {
                any_marker = true;
                if (state != State::Outside) return std::unexpected(lines.here("*RAS_DATA_START inside a scan"));
                data_ended = false;
                continue;
            }
            if (key == "RAS_DATA_END") {
                if (state != State::Outside)
                    return std::unexpected(lines.here("*RAS_DATA_END inside scan " +
                                                                 std::to_string(measurement.scans.size() + 1)));
                data_ended = true;
                continue;
            }
            if (key == "RAS_HEADER_START") {
                any_marker = true;
                if (state != State::Outside)
                    return std::unexpected(lines.here("*RAS_HEADER_START inside scan " +
                                                                 std::to_string(measurement.scans.size() + 1)));
                state = State::Header;
                data_ended = false;
                block_line = lines.number();
                scan = Scan{};
                continue;
            }
            if (key == "RAS_HEADER_END") {
                if (state != State::Header) return std::unexpected(lines.here("*RAS_HEADER_END outside a header"));
                state = State::BeforeRows;
                continue;
            }
            if (key == "RAS_INT_START") {
                if (state != State::BeforeRows)
                    return std::unexpected(lines.here("*RAS_INT_START without a header before it"));
                state = State::Rows;
                continue;
            }
            if (key == "RAS_INT_END") {
                if (state != State::Rows) return std::unexpected(lines.here("*RAS_INT_END without *RAS_INT_START"));
                const std::size_t number = measurement.scans.size() + 1;
                if (const auto count = number_in(scan.meta, "MEAS_DATA_COUNT");
                    count && *count != static_cast<double>(scan.x.size()))
                    return std::unexpected(lines.here("scan " + std::to_string(number) + " has " +
                                                                 std::to_string(scan.x.size()) +
                                                                 " rows where *MEAS_DATA_COUNT says " +
                                                                 shortest_text(*count)));
                take_scan(scan);
                if (measurement.scans.empty()) take_common(scan.meta, measurement.meta);
                measurement.scans.push_back(std::move(scan));
                scan = Scan{};
                state = State::Outside;
                continue;
            }
            if (state == State::Header) {
                if (key.empty() || !is_ascii(key))
                    return std::unexpected(lines.here("a header key that is not ASCII"));
                std::string text = header_text(value, kEncoding);
                if (is_text_key(key))
                    scan.meta.set(std::string(key), std::move(text));
                else
                    set_number_or_text(scan.meta, std::string(key), text);
                continue;
            }
            if (state == State::Rows)
                return std::unexpected(lines.here("a header line among the rows of scan " +
                                                             std::to_string(measurement.scans.size() + 1)));
            continue;  // a line of no block, passed over
        }

        if (state != State::Rows) continue;  // text outside the rows is no data
        std::array<double, 3> fields{1, 1, 1};
        std::size_t count = 0;
        std::string_view rest = line;
        while (!rest.empty()) {
            std::size_t end = 0;
            while (end < rest.size() && !is_ascii_space(rest[end]) && rest[end] != ',') ++end;
            if (end > 0) {
                const auto number = count < fields.size() ? parse_number(rest.substr(0, end)) : std::nullopt;
                if (!number)
                    return std::unexpected(lines.here("not a row of position, intensity and factor: \"" +
                                                                 header_text(line.substr(0, 60), kEncoding) + "\""));
                fields[count++] = *number;
            }
            rest.remove_prefix(end);
            while (!rest.empty() && (is_ascii_space(rest.front()) || rest.front() == ',')) rest.remove_prefix(1);
        }
        if (count < 2)
            return std::unexpected(lines.here("a row with " + std::to_string(count) +
                                                         " number where position and intensity are needed"));
        scan.x.push_back(fields[0]);
        scan.y.push_back(fields[1] * fields[2]);
    }

    // A scan left open is placed where it opens; what the whole input lacks has no place.
    if (state != State::Outside)
        return std::unexpected(ScanError::at_line(
            kFormat, block_line,
            "scan " + std::to_string(measurement.scans.size() + 1) + " is still open when the input ends"));
    if (!any_marker) return std::unexpected(ScanError::format(kFormat, "no *RAS_HEADER_START"));
    if (!data_ended) return std::unexpected(ScanError::format(kFormat, "the input ends without *RAS_DATA_END"));
    if (measurement.scans.empty()) return std::unexpected(ScanError::format(kFormat, "no scan"));
    if (const MetaValue* started = measurement.scans.front().meta.find("started"))
        measurement.meta.set("started", *started);
    return measurement;
}

Claim claims_ras(const Head& head) {
    return head.text.find("*RAS_DATA_START") != std::string_view::npos ||
                   head.text.find("*RAS_HEADER_START") != std::string_view::npos
               ? Claim::yes
               : Claim::no;
}

}  // namespace difrak::scans
