// Bruker/Siemens UXD, the text export of diffractometer scans.
//
// Lines; one opening with ';' is a comment. "_KEY=value" lines state settings: names are read
// without regard to case, white space may stand around '=', text values are in single quotes.
// The keys before the first range hold for the whole file. A range is a scan: its keys (among
// them the drive it moved, "_DRIVE='PHI'"), then one data marker and its rows, which run up to
// the next key or comment line:
//   _COUNTS, _CPS                 intensities only, any number per line, x = _START + i·_STEPSIZE
//   _2THETACOUNTS, _2THETACPS     pairs "x y", x as written (on the drive's axis)
//   _2THETACOUNTSTIME             triples "x counts seconds"
// Numbers are separated by white space or commas. Counts and counts per second are kept as
// written; the scan's "y_unit" says which ("counts", "cps"). Blocks under other keys without a
// value (the peak lists _D-I, _2THETA-I) are passed over.
//
//   _DRIVE='PHI'  _STEPSIZE=5  _START=0  _CPS  "2436.0 2411.0"  -> axis PHI (deg), x 0, 5
//
// The axis is the drive as written; read_measurement settles it ("COUPLED" -> 2theta).
//
// Every key is kept under its own name ("_STEPTIME": 0.5, "_ANODE": "Cu"); the common keys are
// set from _WL1, _WL2, _WL3, _WLRATIO (in the unit of _WL_UNIT, Å when absent), _ANODE, _SAMPLE,
// _USER, _COMMENT, _DATEMEASURED ("04-Mar-2010 20:59:14"), _STEPTIME, _KV and _MA. Text that is
// not UTF-8 is read as Windows-1252.
//
// A range whose drive comes without data, or whose data block holds no values or ends inside a
// pair, is refused: a file cut short mostly shows there. Keys after the last range's data with
// no drive among them are passed over.
//
// A text dump of a RAW file's headers is read too. It has no _FILEVERSION; its keys are the RAW
// header's (_RANGE_CNT, _ANODE_MATERIAL, _DATE and _TIME month first); each range's keys end
// with _STEPPING_DRIVE, and the rows under it are "x<TAB>y" pairs with no marker:
//
//   ; ( Data for Range number 0 )
//   _SEQ             = 0          <- the range's keys begin after the comment or blank line
//   _STEPS           = 361
//   _STEPPING_DRIVE  = PHI        -> axis PHI (deg)
//   -30.000000<TAB>65.000000     -> x -30, y 65

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/evenly_spaced.hpp"
#include "base/text.hpp"
#include "formats/kit/dates.hpp"
#include "formats/kit/header_text.hpp"
#include "formats/kit/meta_setters.hpp"
#include "formats/kit/numbered_lines.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

constexpr Format kFormat = Format::uxd;
// Text that is not UTF-8 is Windows-1252.
constexpr Legacy kEncoding = Legacy::windows_1252;

// What the rows under a data marker hold.
enum class Rows { none, values, pairs, triples, passed_over };

struct Marker {
    std::string_view name;
    Rows rows;
    std::string_view y_unit;
};

constexpr std::array<Marker, 5> kMarkers = {{
    {"_COUNTS", Rows::values, "counts"},
    {"_CPS", Rows::values, "cps"},
    {"_2THETACOUNTS", Rows::pairs, "counts"},
    {"_2THETACPS", Rows::pairs, "cps"},
    {"_2THETACOUNTSTIME", Rows::triples, "counts"},
}};

// An integer as written: an optional sign, then a whole number (1 to 18 digits).
std::optional<std::int64_t> parse_integer(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    const auto digits = whole_number(text);
    if (!digits) return std::nullopt;
    const auto value = static_cast<std::int64_t>(*digits);
    return negative ? -value : value;
}

// A value as the key states it: text in single quotes, an integer, a number, or other text.
MetaValue value_of(std::string_view text) {
    if (!text.empty() && text.front() == '\'') {
        text.remove_prefix(1);
        if (const std::size_t close = text.rfind('\''); close != std::string_view::npos)
            text = text.substr(0, close);
        return header_text(text, kEncoding);
    }
    if (const auto integer = parse_integer(text)) return *integer;
    if (const auto number = parse_number(text)) return *number;
    return header_text(text, kEncoding);
}

std::optional<std::int64_t> integer_in(const Meta& meta, std::string_view key) {
    const MetaValue* value = meta.find(key);
    const auto* integer = value == nullptr ? nullptr : std::get_if<std::int64_t>(value);
    return integer ? std::optional(*integer) : std::nullopt;
}

// The common keys from the keys of `meta`; `file` holds the file's keys (for a range's
// wavelength unit), or is `meta` itself.
void add_common_keys(Meta& meta, const Meta& file) {
    const std::string* unit = text_in(meta, "_WL_UNIT");
    if (unit == nullptr && meta.find("_WL_UNIT") == nullptr) unit = text_in(file, "_WL_UNIT");
    std::optional<double> to_angstrom = 1.0;
    if (unit != nullptr) {
        const std::string folded = ascii_upper(trim(*unit));
        to_angstrom = folded == "A" || folded == "\xC3\x85" || folded == "ANGSTROM" ? 1.0
                      : folded == "NM"                                               ? 10.0
                                                                          : std::optional<double>();
    }
    using Names = std::array<std::pair<std::string_view, std::string_view>, 3>;
    if (to_angstrom) {
        for (const auto& [key, common] : Names{{{"_WL1", "wavelength"},
                                                {"_WL2", "wavelength_ka2"},
                                                {"_WL3", "wavelength_kb"}}}) {
            const auto value = number_in(meta, key);
            if (value && *value > 0) meta.set(std::string(common), *value * *to_angstrom);
        }
    }
    set_if_present(meta, "ka2_ka1_ratio", number_in(meta, "_WLRATIO"));
    for (const auto& [key, common] : std::array<std::pair<std::string_view, std::string_view>, 5>{
             {{"_ANODE", "anode"}, {"_ANODE_MATERIAL", "anode"}, {"_SAMPLE", "sample"},
              {"_USER", "operator"}, {"_COMMENT", "comment"}}}) {
        if (const std::string* text = text_in(meta, key)) set_text(meta, std::string(common), trim(*text));
    }
    if (const std::string* date = text_in(meta, "_DATEMEASURED")) {
        set_if_present(meta, "started", iso_of_dd_mon_yy(trim(*date)));
    } else if (const std::string* day = text_in(meta, "_DATE")) {
        if (const std::string* time = text_in(meta, "_TIME"))
            set_if_present(meta, "started", iso_of_mm_dd_yy(trim(*day), trim(*time)));
    }
    set_if_present(meta, "time_per_step", number_in(meta, "_STEPTIME"));
    set_if_present(meta, "voltage_kv", number_in(meta, "_KV"));
    set_if_present(meta, "current_ma", number_in(meta, "_MA"));
}

// The drive of a RAW header dump, which closes its range's keys rather than opening them.
constexpr std::string_view kSteppingDrive = "_STEPPING_DRIVE";

struct Axis {
    std::string_view name;
    std::optional<std::string_view> unit;
};

// The drive as written, in degrees when it is one of the goniometer's angles.
Axis axis_of_drive(std::string_view drive) {
    static constexpr std::string_view kAngles[] = {"COUPLED", "TWOTHETA", "2THETA", "DETECTOR", "PSDFIXED",
                                                   "THETA",   "OMEGA",    "PHI",    "KHI",      "CHI", "PSI"};
    const std::string name = ascii_upper(trim(drive));
    for (const std::string_view angle : kAngles) {
        if (name == angle) return {trim(drive), "deg"};
    }
    return {trim(drive), std::nullopt};
}

class UxdReader {
public:
    ScanResult read(ByteSource source) {
        NumberedLines lines(source, kFormat);
        for (;;) {
            auto line = lines.next();
            if (!line) return std::unexpected(line.error());
            if (!*line) break;
            line_ = lines.number();
            if (auto taken = take(trim(**line)); !taken) return std::unexpected(taken.error());
        }
        take_pending(measurement_.meta);
        // Keys after the last range's data, with no drive among them, begin no range.
        if (in_range_ && (range_rows_ != Rows::none || range_has_drive_)) {
            if (auto ended = end_range(); !ended) return std::unexpected(ended.error());
        }
        if (measurement_.scans.empty()) {
            return std::unexpected(ScanError::format(
                kFormat,
                "no data (_COUNTS, _CPS, _2THETACOUNTS or _2THETACPS) in " + std::to_string(line_) + " lines"));
        }
        if (const auto ranges = integer_in(measurement_.meta, "_RANGE_CNT");
            ranges && *ranges != static_cast<std::int64_t>(measurement_.scans.size())) {
            return std::unexpected(ScanError::format(kFormat, std::to_string(measurement_.scans.size()) +
                                                                  " ranges where _RANGE_CNT states " +
                                                                  std::to_string(*ranges)));
        }
        add_common_keys(measurement_.meta, measurement_.meta);
        measurement_.format = kFormat;
        return std::move(measurement_);
    }

private:
    using Step = std::expected<void, ScanError>;

    // What is wrong with the range being read, at `line`.
    ScanError range_error(std::size_t line, std::string what) const {
        return ScanError::at_line(kFormat, line,
                                  "range " + std::to_string(measurement_.scans.size() + 1) + ": " + what);
    }

    Step take(std::string_view text) {
        if (text.empty() || text.front() != '_') {
            // The keys above a line that is not a key, before any range, are the file's.
            if (!in_range_) take_pending(measurement_.meta);
        }
        if (text.empty() || text.front() == ';') return {};
        if (text.front() == '_') return take_key(text);
        if (rows_ == Rows::none && in_range_ && range_dumped_ && range_rows_ == Rows::none &&
            starts_with_number(text)) {
            rows_ = range_rows_ = Rows::pairs;
            marker_ = kSteppingDrive;  // a dump's rows stand under its drive, with no marker
            rows_line_ = line_;
        }
        if (rows_ == Rows::none || rows_ == Rows::passed_over) return {};
        return take_row(text);
    }

    static bool starts_with_number(std::string_view text) {
        Fields fields(text, true);
        const auto first = fields.next();
        return first && parse_number(*first);
    }

    // Keys read before any range, kept until it is known whose they are.
    void take_pending(Meta& meta) {
        for (auto& [key, value] : pending_) meta.set(std::move(key), std::move(value));
        pending_.clear();
    }

    Step take_key(std::string_view text) {
        rows_ = Rows::none;
        const std::size_t equals = text.find('=');
        const std::string key = ascii_upper(trim(text.substr(0, equals)));
        for (const Marker& marker : kMarkers) {
            if (key == marker.name) return begin_rows(marker);
        }
        if (equals == std::string_view::npos) {
            rows_ = Rows::passed_over;  // a peak list or another block this reader does not read
            return {};
        }
        // A key after a range's rows, or a second drive, begins the next range; so does the
        // first drive, which ends the file's own keys. A dump's first drive takes the keys
        // above it, back to the last line that is not a key.
        if (in_range_ && (range_rows_ != Rows::none || (key == "_DRIVE" && range_has_drive_))) {
            if (auto ended = end_range(); !ended) return ended;
            begin_range();
        } else if (!in_range_ && key == kSteppingDrive) {
            begin_range();
            take_pending(scan_.meta);
        } else if (!in_range_ && (key == "_DRIVE" || !measurement_.scans.empty())) {
            take_pending(measurement_.meta);
            begin_range();
        }
        if (key == "_DRIVE" || key == kSteppingDrive) range_has_drive_ = true;
        if (key == kSteppingDrive) range_dumped_ = true;
        std::string name = header_text(key, kEncoding);
        MetaValue value = value_of(trim(text.substr(equals + 1)));
        if (in_range_)
            scan_.meta.set(std::move(name), std::move(value));
        else
            pending_.emplace_back(std::move(name), std::move(value));
        return {};
    }

    void begin_range() {
        in_range_ = true;
        range_line_ = line_;
        range_has_drive_ = false;
        range_dumped_ = false;
        range_rows_ = Rows::none;
        scan_ = Scan{};
        times_.clear();
        column_ = 0;
    }

    Step begin_rows(const Marker& marker) {
        if (!in_range_) take_pending(measurement_.meta);
        if (!in_range_ || range_rows_ != Rows::none) {
            if (in_range_) {
                if (auto ended = end_range(); !ended) return ended;
            }
            begin_range();
        }
        rows_ = range_rows_ = marker.rows;
        marker_ = marker.name;
        rows_line_ = line_;
        scan_.meta.set("y_unit", std::string(marker.y_unit));
        if (marker.rows == Rows::values) {
            const auto start = range_number("_START");
            const auto step = range_number("_STEPSIZE");
            if (!start || !step) {
                return std::unexpected(
                    range_error(line_, std::string(marker.name) + " needs _START and _STEPSIZE"));
            }
            start_ = *start;
            step_ = *step;
        }
        return {};
    }

    // A finite number stated in the range, else in the file's keys.
    std::optional<double> range_number(std::string_view key) const {
        const Meta& stating = scan_.meta.find(key) != nullptr ? scan_.meta : measurement_.meta;
        const auto number = number_in(stating, key);
        if (!number || !std::isfinite(*number)) return std::nullopt;
        return number;
    }

    Step take_row(std::string_view text) {
        Fields fields(text, true);
        while (const auto field = fields.next()) {
            const auto number = parse_number(*field);
            if (!number) {
                std::string what = "'";
                what += header_text(field->substr(0, 32), kEncoding);
                what += "' under " + marker_ + " is not a number";
                return std::unexpected(range_error(line_, std::move(what)));
            }
            switch (rows_) {
                case Rows::values: scan_.y.push_back(*number); break;
                case Rows::pairs:
                    (column_ == 0 ? scan_.x : scan_.y).push_back(*number);
                    column_ ^= 1;
                    break;
                case Rows::triples:
                    (column_ == 0 ? scan_.x : column_ == 1 ? scan_.y : times_).push_back(*number);
                    column_ = column_ == 2 ? 0 : column_ + 1;
                    break;
                default: break;
            }
        }
        return {};
    }

    Step end_range() {
        in_range_ = false;
        if (range_rows_ == Rows::none) {
            return std::unexpected(range_error(range_line_, "keys but no data"));
        }
        if (scan_.y.empty()) {
            return std::unexpected(
                range_error(rows_line_, "no values under " + marker_));
        }
        if (column_ != 0) {
            return std::unexpected(range_error(
                line_, marker_ + " ends inside a row of " + (range_rows_ == Rows::pairs ? "two" : "three") +
                           " values"));
        }
        // A dump states its ranges' lengths: a file cut at a line ends shows there.
        if (const auto steps = integer_in(scan_.meta, "_STEPS");
            steps && *steps != static_cast<std::int64_t>(scan_.y.size())) {
            return std::unexpected(range_error(
                line_, std::to_string(scan_.y.size()) + " points where _STEPS states " + std::to_string(*steps)));
        }
        if (range_rows_ == Rows::values) {
            scan_.x = evenly_spaced(start_, step_, scan_.y.size());
        }
        if (range_rows_ == Rows::triples) scan_.meta.set("count_time", std::move(times_));
        const std::string* drive = text_in(scan_.meta, "_DRIVE");
        if (drive == nullptr) drive = text_in(scan_.meta, kSteppingDrive);
        if (drive != nullptr) {
            const Axis axis = axis_of_drive(*drive);
            if (!axis.name.empty()) scan_.axis = std::string(axis.name);
            if (axis.unit) scan_.unit = std::string(*axis.unit);
        }
        add_common_keys(scan_.meta, measurement_.meta);
        measurement_.scans.push_back(std::move(scan_));
        scan_ = Scan{};
        times_ = {};
        return {};
    }

    Measurement measurement_;
    std::size_t line_ = 0;
    Rows rows_ = Rows::none;  // what the lines under the last key hold

    // The range being read.
    bool in_range_ = false;
    bool range_has_drive_ = false;
    bool range_dumped_ = false;     // its drive is a dump's _STEPPING_DRIVE: unmarked rows are pairs
    Rows range_rows_ = Rows::none;  // its data block, once its marker has come
    std::size_t range_line_ = 0;    // its first line
    std::size_t rows_line_ = 0;     // its marker's line
    std::string marker_;
    double start_ = 0, step_ = 0;
    Scan scan_;
    std::vector<std::pair<std::string, MetaValue>> pending_;  // for take_pending
    std::vector<double> times_;
    unsigned column_ = 0;  // within a row of pairs or triples
};

}  // namespace

ScanResult read_uxd(ByteSource source) { return UxdReader().read(std::move(source)); }

namespace {

// A key line of a RAW file's headers dumped as text: "_RANGE_CNT = 69".
bool is_raw_header_key(std::string_view line) {
    return line.find('=') != std::string_view::npos &&
           (starts_with_ignoring_case(line, "_RANGE_CNT") ||
            starts_with_ignoring_case(line, "_STEPPING_DRIVE") ||
            starts_with_ignoring_case(line, "_HEADER_LENGTH"));
}

}  // namespace

// A _FILEVERSION or _DRIVE line, or a RAW header key dumped as text; by name, a header longer than
// the head.
Claim claims_uxd(const Head& head) {
    bool marked = false;
    // Every mark starts with '_': a head without one is walked no further.
    if (head.text.find('_') != std::string_view::npos) {
        head.for_each_line([&](std::string_view line) {
            marked = starts_with_ignoring_case(line, "_FILEVERSION") ||
                     starts_with_ignoring_case(line, "_DRIVE") || is_raw_header_key(line);
            return !marked;
        });
    }
    if (marked) return Claim::yes;
    return head.named == Format::uxd ? Claim::by_name : Claim::no;
}

}  // namespace difrak::scans
