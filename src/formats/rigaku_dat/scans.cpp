// Rigaku DAT / ASC (RINT's text form of a measurement): "*KEY = value" lines, the file's first,
// then groups from *BEGIN to *END, each a scan:
//
//   *TYPE           =  Raw                the first line
//   *SAMPLE         =  ASZTK
//   *DATE           =  25-Dec-97 19:12
//   *GROUP_COUNT    =  1                  how many groups follow
//   *SCAN_AXIS      =  2theta/theta
//   *TARGET         =  29                 the anode, by its atomic number or its symbol
//   *WAVE_LENGTH1   =  1.54056
//   *XUNIT          =  deg.
//   *YUNIT          =  cps
//   *BEGIN
//   *START          =  3
//   *STOP           =  90
//   *STEP           =  0.02
//   *COUNT          =  4351               this many values follow: x = START + i·STEP
//   948, 952.8, 990, 962.8
//   ...
//   119.6, 126, 0.000000
//   *END
//   *EOF
//
// Keys are matched whole (*COUNTER is not *COUNT); padding around '=' is spaces or tabs. Every
// key is kept without its '*': the file's on the measurement, a group's on its scan, a number as
// a number, a key written again ("*SLIT_NAME = 0, Divergence" and "= 1, Scattering") as the
// values one per line. The common keys come from *SAMPLE, *COMMENT, *DATE, *TARGET,
// *WAVE_LENGTH1/2 and the first group's *KV and *MA; a scan's axis and unit from *SCAN_AXIS and
// *XUNIT, its y_unit from *YUNIT and its time per step from *SPEED in *SPEED_DIM's unit
// ("sec./step", or degrees a minute). Text that is not UTF-8 is read as Shift-JIS.
//
// A group whose values differ from its *COUNT, a group left open, and fewer groups than
// *GROUP_COUNT (or, without it, no *EOF) are errors: a cut file never reads as a shorter one.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/evenly_spaced.hpp"
#include "base/text.hpp"
#include "formats/kit/dates.hpp"
#include "formats/kit/header_text.hpp"
#include "formats/kit/meta_setters.hpp"
#include "formats/kit/axis_vocabulary.hpp"
#include "formats/kit/numbered_lines.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

constexpr Format kFormat = Format::rigaku_dat;
constexpr Legacy kEncoding = Legacy::shift_jis;
constexpr std::string_view kFirstKey = "*TYPE";

// Anodes by the atomic number *TARGET may give.
constexpr std::array<std::pair<int, std::string_view>, 7> kAnodes = {{
    {24, "Cr"}, {26, "Fe"}, {27, "Co"}, {29, "Cu"}, {42, "Mo"}, {47, "Ag"}, {74, "W"}}};

// "*KEY = value" -> KEY and value; no '=' gives the marker alone ("BEGIN").
std::pair<std::string_view, std::string_view> split_key(std::string_view line) {
    line.remove_prefix(1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {trim_ascii(line), {}};
    return {trim_ascii(line.substr(0, equals)), trim_ascii(line.substr(equals + 1))};
}

// A key's value under its name; one written again joins the first, a line each.
void keep(Meta& meta, std::string_view key, std::string_view value) {
    std::string name = header_text(key, kEncoding);
    std::string text = header_text(value, kEncoding);
    if (const MetaValue* before = meta.find(name)) {
        std::string joined = std::holds_alternative<double>(*before) ? shortest_text(std::get<double>(*before))
                             : std::holds_alternative<std::string>(*before) ? std::get<std::string>(*before)
                                                                            : std::string();
        meta.set(std::move(name), joined + "\n" + text);
        return;
    }
    set_number_or_text(meta, std::move(name), text);
}

// A key of the scan's group, else of the file.
const std::string* text_of(const Meta& group, const Meta& file, std::string_view key) {
    const std::string* text = text_in(group, key);
    return text ? text : text_in(file, key);
}

void take_common(const Meta& file, const Meta& group, Meta& out) {
    if (const std::string* sample = text_in(file, "SAMPLE")) set_text(out, "sample", *sample);
    if (const std::string* comment = text_in(file, "COMMENT")) set_text(out, "comment", *comment);
    if (const std::string* date = text_in(file, "DATE")) set_if_present(out, "started", iso_of_dd_mon_yy(*date));
    if (const auto number = number_in(file, "TARGET")) {
        for (const auto& [z, symbol] : kAnodes)
            if (*number == z) out.set("anode", std::string(symbol));
    } else if (const std::string* target = text_in(file, "TARGET")) {
        set_text(out, "anode", *target);
    }
    if (const auto alpha1 = number_in(file, "WAVE_LENGTH1"); alpha1 && *alpha1 > 0) out.set("wavelength", *alpha1);
    if (const auto alpha2 = number_in(file, "WAVE_LENGTH2"); alpha2 && *alpha2 > 0) out.set("wavelength_ka2", *alpha2);
    if (const auto kv = number_in(group, "KV"); kv && *kv > 0) out.set("voltage_kv", *kv);
    if (const auto ma = number_in(group, "MA"); ma && *ma > 0) out.set("current_ma", *ma);
}

void take_scan(const Meta& file, Scan& scan) {
    if (const std::string* axis = text_of(scan.meta, file, "SCAN_AXIS"); axis && !axis->empty()) scan.axis = *axis;
    if (const std::string* unit = text_of(scan.meta, file, "XUNIT"); unit && !unit->empty()) scan.unit = *unit;
    if (const std::string* unit = text_of(scan.meta, file, "YUNIT")) {
        if (const auto counted = intensity_unit_named(*unit)) scan.meta.set("y_unit", std::string(*counted));
    }
    const auto speed = number_in(scan.meta, "SPEED");
    const std::string* dimension = text_of(scan.meta, file, "SPEED_DIM");
    if (!speed || !dimension || !(*speed > 0)) return;
    // "sec./step", "sec./step(FT)": the time itself; "deg./min.": a speed over the step.
    const std::string unit = ascii_lower(*dimension);
    if (unit.starts_with("sec")) {
        scan.meta.set("time_per_step", *speed);
    } else if (unit.find("/min") != std::string::npos) {
        if (const auto step = number_in(scan.meta, "STEP"); step && *step != 0)
            scan.meta.set("time_per_step", std::abs(*step) * 60 / *speed);
    }
}

enum class State { file, header, values };

}  // namespace

ScanResult read_rigaku_dat(ByteSource source) {
    Measurement measurement;
    measurement.format = kFormat;
    Meta& file = measurement.meta;
    NumberedLines lines(source, kFormat);  // header text may be Shift-JIS
    State state = State::file;
    bool first = true;
    bool ended = false;  // *EOF seen
    std::size_t group_line = 0;  // where the open group begins
    std::uint64_t count = 0;  // the open group's *COUNT, once read
    bool counted = false;
    Scan scan;
    const auto group = [&measurement] { return "group " + std::to_string(measurement.scans.size() + 1); };
    while (!ended) {
        auto next = lines.next();
        if (!next) return std::unexpected(next.error());
        if (!*next) break;
        const std::string_view line = trim_ascii(**next);
        if (line.empty()) continue;
        if (first) {
            if (!line.starts_with(kFirstKey))
                return std::unexpected(lines.here("not a Rigaku DAT file: it does not start with " + std::string(kFirstKey)));
            first = false;
        }
        if (line.front() != '*') {
            if (state != State::values)
                return std::unexpected(lines.here(state == State::file ? "values outside a *BEGIN ... *END group"
                                                                 : group() + ": values before its *COUNT"));
            Fields fields(line, true);
            while (const auto field = fields.next()) {
                const auto value = parse_number(*field);
                if (!value)
                    return std::unexpected(lines.here(group() + ": \"" + header_text(field->substr(0, 40), kEncoding) +
                                                "\" is not a value"));
                if (scan.y.size() == count)
                    return std::unexpected(lines.here(group() + ": more values than its *COUNT of " + std::to_string(count)));
                scan.y.push_back(*value);
            }
            continue;
        }
        const auto [key, value] = split_key(line);
        if (key == "EOF") {
            if (state != State::file) return std::unexpected(lines.here("*EOF inside " + group()));
            ended = true;
        } else if (key == "BEGIN") {
            if (state != State::file) return std::unexpected(lines.here("*BEGIN inside " + group()));
            state = State::header;
            group_line = lines.number();
            counted = false;
            scan = Scan{};
        } else if (key == "END") {
            if (state == State::file) return std::unexpected(lines.here("*END without *BEGIN"));
            if (!counted) return std::unexpected(lines.here(group() + " ends without its *COUNT"));
            if (scan.y.size() != count)
                return std::unexpected(lines.here(group() + " has " + std::to_string(scan.y.size()) +
                                            " values where its *COUNT says " + std::to_string(count)));
            const auto start = number_in(scan.meta, "START");
            const auto step = number_in(scan.meta, "STEP");
            if (!start || !step || !std::isfinite(*start) || !std::isfinite(*step))
                return std::unexpected(ScanError::at_line(kFormat, group_line, group() + " has no *START and *STEP"));
            scan.x = evenly_spaced(*start, *step, scan.y.size());
            take_scan(file, scan);
            if (measurement.scans.empty()) take_common(file, scan.meta, file);
            measurement.scans.push_back(std::move(scan));
            scan = Scan{};
            state = State::file;
        } else if (state == State::values) {
            return std::unexpected(lines.here("a header line among the values of " + group()));
        } else {
            if (key.empty()) return std::unexpected(lines.here("a '*' line without its key"));
            keep(state == State::file ? file : scan.meta, key, value);
            if (state == State::header && key == "COUNT") {
                const auto declared = whole_number(value);
                if (!declared) return std::unexpected(lines.here(group() + ": *COUNT is not a whole number"));
                count = *declared;
                counted = true;
                scan.y.reserve(std::min<std::uint64_t>(count, 1 << 20));
                state = State::values;
            }
        }
    }
    if (first) return std::unexpected(ScanError::format(kFormat, "the input is empty"));
    // A group left open is placed where it opens; what the whole input lacks has no place.
    if (state != State::file)
        return std::unexpected(ScanError::at_line(kFormat, group_line, group() + " is still open when the input ends"));
    if (measurement.scans.empty()) return std::unexpected(ScanError::format(kFormat, "no *BEGIN ... *END group"));
    if (const MetaValue* declared = file.find("GROUP_COUNT")) {
        const auto* groups = std::get_if<double>(declared);
        if (!groups || *groups != static_cast<double>(measurement.scans.size()))
            return std::unexpected(ScanError::format(
                kFormat, "the file holds " + std::to_string(measurement.scans.size()) +
                             " groups where *GROUP_COUNT says " +
                             (groups ? shortest_text(*groups) : "\"" + *text_in(file, "GROUP_COUNT") + "\"")));
    } else if (!ended) {
        return std::unexpected(ScanError::format(kFormat, "the input ends without *EOF"));
    }
    return measurement;
}

// Every DAT file opens with its *TYPE line.
Claim claims_rigaku_dat(const Head& head) {
    return trim_start(head.text).starts_with(kFirstKey) ? Claim::yes : Claim::no;
}

}  // namespace difrak::scans
