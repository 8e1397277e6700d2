// GSAS powder data as difrak_scans reads it: every bank, each by its BANK line.
//
//   title line                                      -> meta "title"
//   Instrument parameter file:X.PRM                 -> meta "Instrument parameter file"
//   # Calibrated wavelength = 0.413529              -> meta as written, and wavelength 0.413529
//   TIME_MAP10 703 71 TIME_MAP 50                   -> time map 10: 703 integers on 71 lines
//   BANK ibank nchan nrec bintyp bcoef1..4 layout   -> one scan of nchan points
//
// Binnings (bintyp): CONST or CONS for constant wavelength, x in degrees; SLOG, RALF and
// TIME_MAP for time of flight, x in microseconds. Layouts of the data records (STD when the BANK
// line names none), in columns of 80-byte records:
//   STD   ten 8-byte fields "nnyyyyyy": a counter count (2 bytes, blank = 1) and the count.
//         " 1   162 1   178" -> 162, 178; "     179     147" -> 179, 147
//   ESD   five pairs of 8-byte fields: intensity and uncertainty. "    119.     17." -> 119 ± 17
//   ALT   four triples of 8, 7 and 5 bytes: x in 32nds of the binning's unit (centidegrees or
//         microseconds), then intensity and uncertainty. A field without a decimal point has
//         the implied decimals of the record format (F8.0, F7.4, F5.4), which is the whole
//         of the scaling: y and e are the normalized count and its uncertainty, with no
//         factor of 1000 and no division by the bin width.
//         "   48008  23551  376" -> x 1500.25 us, y 2.3551, e 0.0376
//   FXY   x and y on each line, free format; FXYE adds the uncertainty. x in centidegrees for
//         CONST/CONS, in microseconds for time of flight.
// STD and ESD banks have y_unit "counts". Where the records give no x (STD, ESD), the binning
// does:
//   CONST  x[i] = bcoef1/100 + bcoef2/100 * i                           (centidegrees)
//   SLOG   x[i] = bcoef1 * (1 + bcoef3)^i                               (constant dt/t)
//   TIME_MAP  the time the map gives channel i+1, times the clock width: the map holds triplets
//         (first channel of a region, its time in clock ticks, the step in ticks) and the time
//         that ends the last region; "TIME_MAP10 703 71 TIME_MAP 50" is map 10, 703 values on
//         71 records, a 50 ns clock.
//   RALF  not computable from the BANK line (its steps follow a table the file does not hold).
// Exactly nchan values are read per bank; values after them in the last record are padding. A
// bank that ends sooner is an error that says how many values it had. Comment lines ("#") of the
// form "# key = value" or "# key: value" before the first bank are metadata of the file, between
// banks metadata of the next bank.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/evenly_spaced.hpp"
#include "base/text.hpp"
#include "formats/kit/comment_meta.hpp"
#include "formats/kit/dates.hpp"
#include "formats/kit/header_text.hpp"
#include "formats/kit/meta_setters.hpp"
#include "formats/kit/numbered_lines.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

constexpr Format kFormat = Format::gsas;
// Old headers are Latin-1.
constexpr Legacy kEncoding = Legacy::latin1;
constexpr std::size_t kRecordLength = 80;
// More channels than any instrument writes, and few enough that a count converts exactly.
constexpr double kMaxChannels = 1e12;

enum class Binning { constant, slog, ralf, time_map };
enum class Layout { std_counts, esd, alt, fxy, fxye };

bool is_time_of_flight(Binning binning) { return binning != Binning::constant; }

struct BankLine {
    std::int64_t number = 0;
    std::size_t channels = 0;
    std::string binning_name;
    Binning binning = Binning::constant;
    std::vector<double> coefficients;
    std::string layout_name = "STD";
    Layout layout = Layout::std_counts;
    std::size_t line = 0;  // where the BANK line stands
};

struct TimeMap {
    std::int64_t number = 0;
    struct Region {
        double channel;  // first channel of the region, counted from 1
        double time;     // its time, in clock ticks
        double step;     // ticks per channel
    };
    std::vector<Region> regions;
    double end_time = 0;          // in ticks
    double clock_width_ns = 0;
    std::size_t channels = 0;     // channels the regions cover up to end_time
};

// A bank waiting for its time map, which may come anywhere in the file.
struct PendingMap {
    std::size_t scan;
    std::int64_t bank_number;
    std::int64_t map_number;
    std::size_t line;
};

// A fixed-width field of spaces only.
bool all_spaces(std::string_view field) {
    return field.find_first_not_of(' ') == std::string_view::npos;
}

// A number whose value is whole, as the bank and map lines sometimes write their integers
// ("2641", "2641.0", "2.641e3").
std::optional<double> integral_number(std::string_view text) {
    const auto value = parse_number(text);
    if (!value || !std::isfinite(*value) || std::trunc(*value) != *value) return std::nullopt;
    return value;
}

// A Fortran F-edited field: as written when it holds a decimal point or an exponent, otherwise
// an integer with `implied` decimals. Blank is zero. Leading and trailing blanks are ignored.
std::optional<double> fortran_real(std::string_view field, int implied) {
    std::size_t begin = 0;
    std::size_t end = field.size();
    while (begin < end && field[begin] == ' ') ++begin;
    while (end > begin && field[end - 1] == ' ') --end;
    if (begin == end) return 0.0;
    const std::string_view text = field.substr(begin, end - begin);
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    std::uint64_t digits = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') break;
        digits = digits * 10 + static_cast<std::uint64_t>(c - '0');  // fields hold < 19 digits
    }
    if (i < text.size()) {
        const auto value = parse_number(text);
        if (!value || !std::isfinite(*value)) return std::nullopt;
        return value;
    }
    constexpr std::array<double, 5> kScale = {1, 10, 100, 1000, 10000};
    const double value = static_cast<double>(digits) / kScale[static_cast<std::size_t>(implied)];
    return negative ? -value : value;
}

// The usual STD field, read without the general rules: a blank or one-digit counter, then the
// count as digits right-aligned in the other six bytes. False for anything else.
bool quick_std_field(const char* p, double& counter, double& count) {
    if (p[0] != ' ') return false;
    if (p[1] == ' ') {
        counter = 1;
    } else if (p[1] >= '0' && p[1] <= '9') {
        counter = p[1] - '0';
    } else {
        return false;
    }
    int i = 2;
    while (i < 8 && p[i] == ' ') ++i;
    if (i == 8) return false;
    std::uint32_t value = 0;
    for (; i < 8; ++i) {
        const auto digit = static_cast<unsigned>(p[i] - '0');
        if (digit > 9) return false;
        value = value * 10 + digit;
    }
    count = value;
    return true;
}

// A "key = value" / "key: value" text into `meta` as written, and into the common keys where
// the key says what the value is. Temperature and time per step hold per scan: they go to
// `scan_meta`, which is the same as `meta` between banks.
void take_pair(std::string_view text, Meta& meta, Meta& scan_meta) {
    const auto pair = key_and_value(text);
    if (!pair) return;
    const auto [key, value] = *pair;
    set_number_or_text(meta, header_text(key, kEncoding), header_text(value, kEncoding));
    const std::string folded = ascii_lower(key);
    const auto number = parse_number(value);
    if (folded == "wavelength" || folded == "lambda" || folded.ends_with(" wavelength")) {
        set_if_present(meta, "wavelength", wavelength_in_angstrom(value));
    } else if (folded == "sample" || folded == "sample name" || folded == "user sample name") {
        meta.set("sample", header_text(value, kEncoding));
    } else if (folded == "instrument") {
        meta.set("instrument", header_text(value, kEncoding));
    } else if (folded == "temp (k)" || folded == "temperature (k)") {
        set_if_present(scan_meta, "temperature", number);
    } else if (folded == "time per step (sec)" || folded == "time per step (s)") {
        set_if_present(scan_meta, "time_per_step", number);
    } else if (folded == "scan time") {
        set_if_present(meta, "started", iso_of_mon_dd_yyyy(value));
    }
}

class GsasReader {
public:
    explicit GsasReader(ByteSource source)
        : source_(std::move(source)), input_size_(source_.size().value_or(0)), lines_(source_, kFormat) {}

    ScanResult read();

private:
    using LineResult = std::expected<std::optional<std::string_view>, ScanError>;

    LineResult next_line();
    std::expected<BankLine, ScanError> parse_bank_line(std::string_view line) const;
    std::expected<void, ScanError> read_time_map(std::string_view header);
    std::expected<void, ScanError> read_bank(const BankLine& bank);
    std::expected<void, ScanError> read_fixed_records(const BankLine& bank, Scan& scan,
                                                      std::vector<double>& counters);
    std::expected<void, ScanError> read_free_records(const BankLine& bank, Scan& scan);
    std::expected<void, ScanError> place_on_time_maps();
    ScanError truncated(const BankLine& bank, std::size_t found, bool at_end) const {
        std::string what = "bank " + std::to_string(bank.number) + " ends after " +
                           std::to_string(found) + " of " + std::to_string(bank.channels) + " values";
        if (at_end) return ScanError::format(kFormat, what + " at the end of the input");
        return lines_.here(std::move(what));
    }
    // Points a bank may hold: its channel count, but no more than what is left could write.
    std::size_t reservable(std::size_t channels) const {
        const std::uint64_t left = input_size_ > consumed_ ? input_size_ - consumed_ : 0;
        return static_cast<std::size_t>(std::min<std::uint64_t>(channels, left / 2 + 1));
    }

    ByteSource source_;
    std::uint64_t input_size_;
    std::uint64_t consumed_ = 0;
    NumberedLines lines_;
    // A line read ahead by a bank's records that is not theirs (the next BANK or TIME_MAP line).
    std::optional<std::string> held_;

    Measurement measurement_;
    std::optional<std::string> title_;
    Meta header_scan_meta_;  // per-scan common keys stated before the first bank
    Meta next_scan_meta_;    // comments since the last bank
    std::vector<TimeMap> maps_;
    std::vector<PendingMap> pending_maps_;
};

GsasReader::LineResult GsasReader::next_line() {
    auto line = lines_.next();
    if (line && *line) consumed_ += (*line)->size() + 1;
    return line;
}

// "BANK ibank nchan nrec bintyp bcoef... [layout] [anything]": up to four coefficients, all
// numbers, between the binning and the layout.
std::expected<BankLine, ScanError> GsasReader::parse_bank_line(std::string_view line) const {
    Fields fields(line.substr(4));
    BankLine bank;
    bank.line = lines_.number();
    const auto number = fields.next();
    const auto channels = fields.next();
    const auto records = fields.next();
    const auto binning = fields.next();
    if (!binning) return std::unexpected(lines_.here("BANK line without its binning"));
    const auto number_value = integral_number(*number);
    if (!number_value || std::abs(*number_value) > 1e15)
        return std::unexpected(lines_.here("BANK line: bank number '" + header_text(*number, kEncoding) + "'"));
    bank.number = static_cast<std::int64_t>(*number_value);
    const auto channel_value = integral_number(*channels);
    if (!channel_value || *channel_value < 1 || *channel_value > kMaxChannels)
        return std::unexpected(lines_.here("BANK line: channel count '" + header_text(*channels, kEncoding) + "'"));
    bank.channels = static_cast<std::size_t>(*channel_value);
    if (!integral_number(*records) || *integral_number(*records) < 0)
        return std::unexpected(lines_.here("BANK line: record count '" + header_text(*records, kEncoding) + "'"));

    bank.binning_name = header_text(*binning, kEncoding);
    const std::string binning_key = ascii_lower(*binning);
    if (binning_key == "const" || binning_key == "cons") {
        bank.binning = Binning::constant;
    } else if (binning_key == "slog") {
        bank.binning = Binning::slog;
    } else if (binning_key == "ralf") {
        bank.binning = Binning::ralf;
    } else if (binning_key == "time_map") {
        bank.binning = Binning::time_map;
    } else {
        return std::unexpected(lines_.here("bank " + std::to_string(bank.number) + ": binning '" +
                                     bank.binning_name + "' is not read"));
    }

    std::optional<std::string_view> layout;
    while (const auto field = fields.next()) {
        if (const auto value = parse_number(*field)) {
            if (bank.coefficients.size() == 4)
                return std::unexpected(lines_.here("BANK line with more than four coefficients"));
            if (!std::isfinite(*value))
                return std::unexpected(lines_.here("BANK line: coefficient '" + header_text(*field, kEncoding) + "'"));
            bank.coefficients.push_back(*value);
            continue;
        }
        layout = *field;
        break;
    }
    if (layout) {
        bank.layout_name = header_text(*layout, kEncoding);
        const std::string key = ascii_lower(*layout);
        if (key == "std") bank.layout = Layout::std_counts;
        else if (key == "esd") bank.layout = Layout::esd;
        else if (key == "alt") bank.layout = Layout::alt;
        else if (key == "fxy") bank.layout = Layout::fxy;
        else if (key == "fxye") bank.layout = Layout::fxye;
        else
            return std::unexpected(lines_.here("bank " + std::to_string(bank.number) +
                                         ": unknown data layout '" + bank.layout_name + "'"));
    }

    // What the binning must give where the records carry no x.
    const bool x_from_binning = bank.layout == Layout::std_counts || bank.layout == Layout::esd;
    const auto& c = bank.coefficients;
    const std::string name = "bank " + std::to_string(bank.number) + ": ";
    switch (bank.binning) {
        case Binning::constant:
            if (x_from_binning && c.size() < 2)
                return std::unexpected(lines_.here(name + bank.binning_name + " binning needs a start and a step"));
            break;
        case Binning::slog:
            if (x_from_binning && (c.size() < 3 || !(c[0] > 0) || !(c[2] > -1)))
                return std::unexpected(lines_.here(name + "SLOG binning needs a first time and dt/t"));
            break;
        case Binning::ralf:
            if (x_from_binning)
                return std::unexpected(lines_.here(
                    name + "RALF binning with " + bank.layout_name +
                    " records is not read: the BANK line does not give the positions of its "
                    "steps"));
            break;
        case Binning::time_map:
            if (bank.layout == Layout::alt)
                return std::unexpected(lines_.here(name + "TIME_MAP binning with ALT records is not read"));
            if (x_from_binning && (c.empty() || std::trunc(c[0]) != c[0] || std::abs(c[0]) > 1e15))
                return std::unexpected(lines_.here(name + "TIME_MAP binning needs a map number"));
            break;
    }
    return bank;
}

// "TIME_MAPn nvals nrec TIME_MAP clock_ns ...", then nvals integers: triplets and an end time.
std::expected<void, ScanError> GsasReader::read_time_map(std::string_view header) {
    Fields fields(header.substr(8));
    const auto number = fields.next();
    const auto count = fields.next();
    fields.next();  // the record count: the value count alone decides where the map ends
    const auto word = fields.next();
    const auto clock = fields.next();
    if (!clock || ascii_lower(*word) != "time_map")
        return std::unexpected(lines_.here("TIME_MAP line without its value count and clock width"));
    const auto number_value = integral_number(*number);
    const auto count_value = integral_number(*count);
    const auto clock_value = parse_number(*clock);
    if (!number_value || std::abs(*number_value) > 1e15 || !count_value || *count_value < 4 ||
        *count_value > kMaxChannels || std::fmod(*count_value - 1, 3) != 0)
        return std::unexpected(lines_.here("TIME_MAP line: map number or value count"));
    if (!clock_value || !(*clock_value > 0) || !std::isfinite(*clock_value))
        return std::unexpected(lines_.here("TIME_MAP line: clock width '" + header_text(*clock, kEncoding) + "'"));

    TimeMap map;
    map.number = static_cast<std::int64_t>(*number_value);
    map.clock_width_ns = *clock_value;
    const auto wanted = static_cast<std::size_t>(*count_value);
    std::vector<double> values;
    values.reserve(reservable(wanted));
    while (values.size() < wanted) {
        auto line = next_line();
        if (!line) return std::unexpected(line.error());
        if (!*line || (*line)->starts_with("BANK") || (*line)->starts_with("TIME_MAP")) {
            if (*line) held_ = std::string(**line);
            return std::unexpected(lines_.here("time map " + std::to_string(map.number) + " ends after " +
                                         std::to_string(values.size()) + " of " +
                                         std::to_string(wanted) + " values"));
        }
        Fields numbers(**line);
        while (values.size() < wanted) {
            const auto field = numbers.next();
            if (!field) break;
            const auto value = integral_number(*field);
            if (!value) return std::unexpected(lines_.here("time map value '" + header_text(*field, kEncoding) + "'"));
            values.push_back(*value);
        }
    }
    // Regions in order of their channels, each with a positive step, the first at channel 1.
    for (std::size_t i = 0; i + 1 < values.size(); i += 3) {
        const TimeMap::Region region{values[i], values[i + 1], values[i + 2]};
        const bool ordered = map.regions.empty() ? region.channel == 1
                                                 : region.channel > map.regions.back().channel;
        if (!ordered || !(region.step > 0))
            return std::unexpected(lines_.here("time map " + std::to_string(map.number) + ": region " +
                                         std::to_string(map.regions.size() + 1) +
                                         " out of order or without a step"));
        map.regions.push_back(region);
    }
    map.end_time = values.back();
    const TimeMap::Region& last = map.regions.back();
    if (map.end_time < last.time)
        return std::unexpected(lines_.here("time map " + std::to_string(map.number) +
                                     " ends before its last region starts"));
    const double covered = last.channel + std::floor((map.end_time - last.time) / last.step);
    map.channels = static_cast<std::size_t>(std::min(covered, kMaxChannels));
    maps_.push_back(std::move(map));
    return {};
}

// STD, ESD and ALT: fixed fields in 80-byte records; a blank field ends a record's values.
std::expected<void, ScanError> GsasReader::read_fixed_records(const BankLine& bank, Scan& scan,
                                                              std::vector<double>& counters) {
    std::size_t width = 8;
    std::size_t per_record = 10;
    if (bank.layout == Layout::esd) {
        width = 16;
        per_record = 5;
    } else if (bank.layout == Layout::alt) {
        width = 20;
        per_record = 4;
    }
    const bool with_e = bank.layout != Layout::std_counts;
    const bool quick_std = bank.layout == Layout::std_counts;
    std::vector<double> e;
    if (with_e) e.reserve(reservable(bank.channels));
    // ALT positions: 32nds of a centidegree or of a microsecond.
    const double x_scale = bank.binning == Binning::constant ? 3200.0 : 32.0;
    std::size_t found = 0;
    while (found < bank.channels) {
        auto line = next_line();
        if (!line) return std::unexpected(line.error());
        if (!*line) return std::unexpected(truncated(bank, found, true));
        std::string_view record = **line;
        if (record.starts_with("BANK") || record.starts_with("TIME_MAP")) {
            held_ = std::string(record);
            return std::unexpected(truncated(bank, found, false));
        }
        if (record.starts_with('#')) continue;
        record = record.substr(0, std::min(record.size(), kRecordLength));
        bool blank_seen = false;
        for (std::size_t k = 0; k < per_record && found < bank.channels; ++k) {
            const std::size_t begin = k * width;
            if (begin >= record.size()) break;
            const std::string_view field = record.substr(begin, width);
            double quick_counter;
            double quick_count;
            if (quick_std && !blank_seen && field.size() == 8 &&
                quick_std_field(field.data(), quick_counter, quick_count)) {
                scan.y.push_back(quick_count);
                if (quick_counter != 1 && counters.empty()) counters.assign(found, 1.0);
                if (!counters.empty()) counters.push_back(quick_counter);
                ++found;
                continue;
            }
            if (all_spaces(field)) {
                blank_seen = true;
                continue;
            }
            if (blank_seen)
                return std::unexpected(lines_.here("bank " + std::to_string(bank.number) +
                                             ": a value after a blank field"));
            // Fields are right-aligned, so only a record cut short ends inside one: its digits
            // would read as another number ("    2994" cut to "    29").
            if (field.size() < width)
                return std::unexpected(lines_.here("bank " + std::to_string(bank.number) +
                                             ": the record ends inside a field ('" +
                                             header_text(field, kEncoding) + "')"));
            const auto bad = [&](std::string_view part) {
                return std::unexpected(lines_.here("bank " + std::to_string(bank.number) + ": field '" +
                                             header_text(part, kEncoding) + "' is not a number"));
            };
            if (bank.layout == Layout::std_counts) {
                const std::string_view counter_text = field.substr(0, 2);
                const std::string_view count_text = field.substr(std::min<std::size_t>(2, field.size()));
                const auto count = fortran_real(count_text, 0);
                if (!count) return bad(count_text);
                double counter = 1;
                if (!all_spaces(counter_text)) {
                    const auto written = fortran_real(counter_text, 0);
                    if (!written) return bad(counter_text);
                    counter = *written;
                }
                scan.y.push_back(*count);
                if (counter != 1 && counters.empty()) counters.assign(found, 1.0);
                if (!counters.empty()) counters.push_back(counter);
            } else if (bank.layout == Layout::esd) {
                const std::string_view y_text = field.substr(0, 8);
                const std::string_view e_text = field.substr(std::min<std::size_t>(8, field.size()));
                const auto y = fortran_real(y_text, 0);
                if (!y) return bad(y_text);
                const auto sigma = fortran_real(e_text, 0);
                if (!sigma) return bad(e_text);
                scan.y.push_back(*y);
                e.push_back(*sigma);
            } else {
                const std::string_view x_text = field.substr(0, 8);
                const std::string_view y_text = field.substr(std::min<std::size_t>(8, field.size()), 7);
                const std::string_view e_text = field.substr(std::min<std::size_t>(15, field.size()));
                const auto x = fortran_real(x_text, 0);
                if (!x) return bad(x_text);
                const auto y = fortran_real(y_text, 4);
                if (!y) return bad(y_text);
                const auto sigma = fortran_real(e_text, 4);
                if (!sigma) return bad(e_text);
                scan.x.push_back(*x / x_scale);
                scan.y.push_back(*y);
                e.push_back(*sigma);
            }
            ++found;
        }
    }
    if (with_e) scan.e = std::move(e);
    return {};
}

// FXY and FXYE: x, y (and e) as the first numbers of each line.
std::expected<void, ScanError> GsasReader::read_free_records(const BankLine& bank, Scan& scan) {
    const bool with_e = bank.layout == Layout::fxye;
    const double x_scale = bank.binning == Binning::constant ? 100.0 : 1.0;
    std::vector<double> e;
    if (with_e) e.reserve(reservable(bank.channels));
    std::size_t found = 0;
    while (found < bank.channels) {
        auto line = next_line();
        if (!line) return std::unexpected(line.error());
        if (!*line) return std::unexpected(truncated(bank, found, true));
        const std::string_view record = **line;
        if (record.starts_with("BANK") || record.starts_with("TIME_MAP")) {
            held_ = std::string(record);
            return std::unexpected(truncated(bank, found, false));
        }
        if (record.starts_with('#')) continue;
        Fields fields(record);
        std::array<double, 3> values{};
        const std::size_t wanted = with_e ? 3 : 2;
        std::size_t count = 0;
        while (count < wanted) {
            const auto field = fields.next();
            if (!field) break;
            const auto value = parse_number(*field);
            if (!value)
                return std::unexpected(lines_.here("bank " + std::to_string(bank.number) + ": '" +
                                             header_text(*field, kEncoding) + "' is not a number"));
            values[count++] = *value;
        }
        if (count == 0) continue;
        if (count < wanted)
            return std::unexpected(lines_.here("bank " + std::to_string(bank.number) + ": " +
                                         bank.layout_name + " record with " +
                                         std::to_string(count) + " of " + std::to_string(wanted) +
                                         " numbers"));
        scan.x.push_back(values[0] / x_scale);
        scan.y.push_back(values[1]);
        if (with_e) e.push_back(values[2]);
        ++found;
    }
    if (with_e) scan.e = std::move(e);
    return {};
}

std::expected<void, ScanError> GsasReader::read_bank(const BankLine& bank) {
    Scan scan;
    scan.axis = is_time_of_flight(bank.binning) ? "TOF" : "2Theta";
    scan.unit = is_time_of_flight(bank.binning) ? "us" : "deg";
    scan.meta.set("bank", bank.number);
    scan.meta.set("binning", bank.binning_name);
    scan.meta.set("layout", bank.layout_name);
    scan.meta.set("bcoef", bank.coefficients);
    // STD records hold counts, ESD records counts per step with their uncertainty (scaled by a
    // monitor where the instrument does so); the other layouts say nothing of it.
    if (bank.layout == Layout::std_counts || bank.layout == Layout::esd) scan.meta.set("y_unit", std::string("counts"));
    // Comments never replace what the BANK line says; those just before the bank go before
    // what the file's header states for every bank (a temperature series gives each its own).
    for (auto& [key, value] : next_scan_meta_.take())
        if (!scan.meta.find(key)) scan.meta.set(std::move(key), std::move(value));
    for (auto& [key, value] : header_scan_meta_.entries())
        if (!scan.meta.find(key)) scan.meta.set(key, value);

    const std::size_t room = reservable(bank.channels);
    scan.y.reserve(room);
    const bool x_in_records = bank.layout == Layout::alt || bank.layout == Layout::fxy ||
                              bank.layout == Layout::fxye;
    if (x_in_records) scan.x.reserve(room);
    std::vector<double> counters;
    if (bank.layout == Layout::fxy || bank.layout == Layout::fxye) {
        if (auto read = read_free_records(bank, scan); !read) return read;
    } else {
        if (auto read = read_fixed_records(bank, scan, counters); !read) return read;
    }
    if (!counters.empty()) scan.meta.set("counters", std::move(counters));

    const std::size_t n = scan.y.size();
    const auto& c = bank.coefficients;
    if (!x_in_records) {
        if (bank.binning == Binning::constant) {
            scan.x = evenly_spaced(c[0] / 100.0, c[1] / 100.0, n);
        } else if (bank.binning == Binning::slog) {
            scan.x.resize(n);
            const double ratio = 1.0 + c[2];
            for (std::size_t i = 0; i < n; ++i)
                scan.x[i] = c[0] * std::pow(ratio, static_cast<double>(i));
        } else {
            scan.x.resize(n);
            pending_maps_.push_back(
                {measurement_.scans.size(), bank.number, static_cast<std::int64_t>(c[0]), bank.line});
        }
    }
    measurement_.scans.push_back(std::move(scan));
    return {};
}

// x of the banks on a time map: the time the map gives each channel, in microseconds. A bank
// takes the map of its number, or the file's only map when none has it.
std::expected<void, ScanError> GsasReader::place_on_time_maps() {
    for (const PendingMap& pending : pending_maps_) {
        Scan& scan = measurement_.scans[pending.scan];
        const std::int64_t bank_number = pending.bank_number;
        const TimeMap* map = nullptr;
        for (const TimeMap& candidate : maps_)
            if (candidate.number == pending.map_number) map = &candidate;
        if (!map && maps_.size() == 1) map = &maps_.front();
        if (!map)
            return std::unexpected(ScanError::at_line(
                kFormat, pending.line, "bank " + std::to_string(bank_number) + " refers to time map " +
                                           std::to_string(pending.map_number) + ", which the file does not hold"));
        const std::size_t n = scan.y.size();
        if (map->channels < n)
            return std::unexpected(ScanError::at_line(
                kFormat, pending.line, "time map " + std::to_string(map->number) + " covers " +
                                           std::to_string(map->channels) + " channels, bank " +
                                           std::to_string(bank_number) + " has " + std::to_string(n)));
        scan.meta.set("time_map", map->number);
        const double tick_us = map->clock_width_ns / 1000.0;
        std::size_t region = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double channel = static_cast<double>(i + 1);
            while (region + 1 < map->regions.size() && map->regions[region + 1].channel <= channel)
                ++region;
            const TimeMap::Region& r = map->regions[region];
            scan.x[i] = (r.time + r.step * (channel - r.channel)) * tick_us;
        }
    }
    return {};
}

ScanResult GsasReader::read() {
    measurement_.format = kFormat;
    bool in_header = true;
    bool first_line = true;
    for (;;) {
        std::string held_line;
        std::string_view text;
        if (held_) {
            held_line = std::move(*held_);
            held_.reset();
            text = held_line;
        } else {
            auto line = next_line();
            if (!line) return std::unexpected(line.error());
            if (!*line) break;
            text = **line;
        }
        // The first line is the title, unless it is already a bank or a time map.
        if (first_line) {
            first_line = false;
            if (!text.starts_with("TIME_MAP") && !(text.starts_with("BANK") && parse_bank_line(text))) {
                const std::string_view title = trim(text);
                if (!title.empty()) {
                    title_ = header_text(title, kEncoding);
                    measurement_.meta.set("title", *title_);
                }
                continue;
            }
        }
        if (text.starts_with("BANK")) {
            auto bank = parse_bank_line(text);
            if (!bank) return std::unexpected(bank.error());
            in_header = false;
            if (auto read = read_bank(*bank); !read) return std::unexpected(read.error());
        } else if (text.starts_with("TIME_MAP")) {
            if (auto read = read_time_map(text); !read) return std::unexpected(read.error());
        } else if (text.starts_with('#')) {
            if (in_header) {
                take_pair(text.substr(1), measurement_.meta, header_scan_meta_);
            } else {
                take_pair(text.substr(1), next_scan_meta_, next_scan_meta_);
            }
        } else if (in_header) {
            // "Instrument parameter file:X.PRM", "Monitor: 1".
            take_pair(text, measurement_.meta, header_scan_meta_);
        }
        // Anything else after a bank is padding of its last records.
    }
    if (measurement_.scans.empty())
        return std::unexpected(
            ScanError::format(kFormat, "no BANK line in " + std::to_string(lines_.number()) + " lines"));
    if (auto placed = place_on_time_maps(); !placed) return std::unexpected(placed.error());
    if (title_) measurement_.meta.set("title", std::move(*title_));  // over a "# title = ..."
    return std::move(measurement_);
}

}  // namespace

ScanResult read_gsas(ByteSource source) { return GsasReader(std::move(source)).read(); }

// A BANK line, or what only a GSAS header holds before a long one: a time map table or the
// instrument parameter file's name; by name, a header longer than the head.
Claim claims_gsas(const Head& head) {
    bool marked = false;
    // A line can start with a mark only where the head holds it: most heads hold none, and are
    // walked no further.
    const bool may_hold = head.text.find("BANK") != std::string_view::npos ||
                          head.text.find("TIME_MAP") != std::string_view::npos ||
                          head.text.find("Instrument parameter file:") != std::string_view::npos;
    if (may_hold) {
        head.for_each_line([&](std::string_view line) {
            marked = line.starts_with("BANK ") || line == "BANK" || line.starts_with("TIME_MAP") ||
                     line.starts_with("Instrument parameter file:");
            return !marked;
        });
    }
    if (marked) return Claim::yes;
    return head.named == Format::gsas ? Claim::by_name : Claim::no;
}

}  // namespace difrak::scans
