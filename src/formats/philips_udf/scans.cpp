// Philips UDF (PC-APD and its converters' text form of an RD scan): one scan of counts on 2θ.
//
//   SampleIdent,ZEOLITE ,/                header lines "Key,value[,value...],/" (a bare "Title1"
//   Anode,Cu,/                            holds no value), the first one SampleIdent
//   LabdaAlpha1, 1.54060,/
//   DataAngleRange,   2.0000,  69.9600,/  x from the first to the second angle (deg)...
//   ScanStepSize,    0.040,/              ...in these steps: 1700 points
//   RawScan                               the counts follow, comma-separated, any number a line
//       467,     456,     470, ...
//        66,      56,      45,      50,/  the '/' closes them (a comma may stand before it)
//   \x1A                                  a DOS end-of-file byte may follow on its own line
//
// The range and step give the number of counts; a file holding more or fewer is refused, so a
// cut file never reads as a shorter scan. Some writers leave out the closing '/': the counts
// then end with the file, whose last line must be whole.
//
// Every header key is kept under its own name: one number as a number, several as a list, any
// other value as text ("Automatic, 12"). The common keys come from SampleIdent, Anode,
// LabdaAlpha1, LabdaAlpha2, RatioAlpha21, DiffrType, GeneratorVoltage, TubeCurrent,
// FileDateTime ("21-Jan-2002, 10:07") and ScanStepTime. Text that is not UTF-8 is read as
// Windows-1252.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/evenly_spaced.hpp"
#include "base/line_reader.hpp"
#include "base/text.hpp"
#include "formats/kit/dates.hpp"
#include "formats/kit/header_text.hpp"
#include "formats/kit/numbered_lines.hpp"
#include "formats/kit/meta_setters.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

constexpr Format kFormat = Format::philips_udf;
constexpr Legacy kEncoding = Legacy::windows_1252;
constexpr std::string_view kFirstKey = "SampleIdent";
constexpr char kDosEnd = '\x1A';
// More points than any scan holds: a range that gives more is damaged.
constexpr double kMaxPoints = 1e9;

bool is_key(std::string_view key) {
    if (key.empty() || !((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= 'a' && key[0] <= 'z'))) return false;
    for (const char c : key) {
        const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!word) return false;
    }
    return true;
}

// A line that holds nothing: white space, or the DOS end-of-file byte.
bool is_blank(std::string_view line) {
    for (const char c : line)
        if (c != kDosEnd && !is_ascii_space(c)) return false;
    return true;
}

// The values of "Key,a, b ,/": "a", "b"; the closing '/' and a comma before it are no value.
std::vector<std::string_view> values_of(std::string_view rest) {
    rest = trim_ascii(rest);
    if (rest.ends_with('/')) rest = trim_ascii(rest.substr(0, rest.size() - 1));
    if (rest.ends_with(',')) rest.remove_suffix(1);
    std::vector<std::string_view> values;
    if (trim_ascii(rest).empty()) return values;
    for (;;) {
        const std::size_t comma = rest.find(',');
        values.push_back(trim_ascii(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return values;
}

MetaValue value_of(const std::vector<std::string_view>& values) {
    std::vector<double> numbers;
    for (const std::string_view value : values) {
        const auto number = parse_number(value);
        if (!number) break;
        numbers.push_back(*number);
    }
    if (numbers.size() == values.size()) {
        if (numbers.size() == 1) return numbers[0];
        return numbers;
    }
    std::string text;
    for (const std::string_view value : values) {
        if (!text.empty()) text += ", ";
        text += header_text(value, kEncoding);
    }
    return text;
}

// The common keys from the header's own.
void take_common(Meta& file, Meta& scan) {
    if (const std::string* sample = text_in(file, kFirstKey)) set_text(file, "sample", *sample);
    if (const std::string* anode = text_in(file, "Anode")) set_text(file, "anode", *anode);
    if (const std::string* type = text_in(file, "DiffrType")) set_text(file, "instrument", *type);
    for (const auto& [key, common] : {std::pair{"LabdaAlpha1", "wavelength"}, {"LabdaAlpha2", "wavelength_ka2"},
                                      {"RatioAlpha21", "ka2_ka1_ratio"}, {"GeneratorVoltage", "voltage_kv"},
                                      {"TubeCurrent", "current_ma"}}) {
        if (const auto value = number_in(file, key); value && *value > 0) file.set(common, *value);
    }
    // "21-Jan-2002, 10:07" is kept as text, and as a date where it is one.
    if (const std::string* when = text_in(file, "FileDateTime")) {
        const std::string_view text = *when;
        const std::size_t comma = text.find(", ");
        const std::string joined = comma == std::string_view::npos
                                       ? std::string(text)
                                       : std::string(text.substr(0, comma)) + " " + std::string(text.substr(comma + 2));
        set_if_present(file, "started", iso_of_dd_mon_yy(joined));
    }
    if (const auto seconds = number_in(file, "ScanStepTime"); seconds && *seconds > 0)
        scan.set("time_per_step", *seconds);
}

class Reader {
public:
    explicit Reader(ByteSource source) : source_(std::move(source)), lines_(source_, kFormat) {}
    ScanResult read();

private:
    std::expected<std::optional<std::string_view>, ScanError> next_line() { return lines_.next(); }
    // Whether the input's last byte ends a line.
    std::expected<bool, ScanError> ends_with_line_feed();

    ByteSource source_;
    NumberedLines lines_;
};

std::expected<bool, ScanError> Reader::ends_with_line_feed() {
    auto size = source_.size();
    char last = 0;
    if (size && *size > 0) {
        if (auto moved = source_.seek(*size - 1); !moved) return std::unexpected(ScanError(moved.error()));
        auto read = source_.read(&last, 1);
        if (!read) return std::unexpected(ScanError(read.error()));
    }
    return last == '\n';
}

ScanResult Reader::read() {
    Measurement measurement;
    measurement.format = kFormat;
    Meta& file = measurement.meta;
    Scan scan;
    bool first = true;
    bool raw_scan = false;
    for (;;) {
        auto line = next_line();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        const std::string_view text = trim_ascii(**line);
        if (text.empty()) continue;
        if (first && !text.starts_with(kFirstKey))
            return std::unexpected(lines_.here("not a Philips UDF file: it does not start with " + std::string(kFirstKey)));
        first = false;
        if (text == "RawScan") {
            raw_scan = true;
            break;
        }
        const std::size_t comma = text.find(',');
        const std::string_view key = trim_ascii(text.substr(0, comma));
        if (!is_key(key))
            return std::unexpected(lines_.here("\"" + header_text(text.substr(0, 40), kEncoding) +
                                        "\" is no header line Key,value,/ and no RawScan"));
        const auto values = comma == std::string_view::npos ? std::vector<std::string_view>() : values_of(text.substr(comma + 1));
        if (key == kFirstKey) {
            std::string sample;
            for (const std::string_view value : values) sample += (sample.empty() ? "" : ", ") + header_text(value, kEncoding);
            file.set(std::string(key), std::move(sample));
        } else if (!values.empty()) {
            file.set(std::string(key), value_of(values));
        }
    }
    if (first) return std::unexpected(ScanError::format(kFormat, "the input is empty"));
    if (!raw_scan) return std::unexpected(ScanError::format(kFormat, "the header ends without the RawScan line"));
    const std::size_t raw_scan_line = lines_.number();

    const MetaValue* range = file.find("DataAngleRange");
    const auto* ends = range ? std::get_if<std::vector<double>>(range) : nullptr;
    const auto step = number_in(file, "ScanStepSize");
    if (!ends || ends->size() != 2 || !step)
        return std::unexpected(lines_.here("the header before RawScan needs DataAngleRange,start,end,/ and ScanStepSize,step,/"));
    const double start = (*ends)[0], end = (*ends)[1];
    const double steps = (end - start) / *step;
    if (!std::isfinite(start) || !(*step > 0) || !(steps > -0.5) || !(steps < kMaxPoints))
        return std::unexpected(lines_.here("DataAngleRange " + shortest_text(start) + " to " + shortest_text(end) +
                                    " in steps of " + shortest_text(*step) + " is no scan"));
    const auto points = static_cast<std::size_t>(std::llround(steps)) + 1;
    const auto range_text = [&] {
        return std::to_string(points) + " that DataAngleRange " + shortest_text(start) + " to " + shortest_text(end) +
               " in steps of " + shortest_text(*step) + " gives";
    };

    scan.y.reserve(std::min<std::size_t>(points, 1 << 20));
    bool closed = false;
    std::size_t last_values_line = raw_scan_line;
    bool line_after_values = false;
    for (;;) {
        auto line = next_line();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        std::string_view text = **line;
        if (closed) {
            if (!is_blank(text))
                return std::unexpected(lines_.here("text after the '/' that closes the counts"));
            continue;
        }
        line_after_values = true;
        if (is_blank(text)) continue;
        if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
            if (!is_blank(text.substr(slash + 1)))
                return std::unexpected(lines_.here("text after the '/' that closes the counts"));
            text = text.substr(0, slash);
            closed = true;
        }
        Fields fields(text, true);
        while (const auto field = fields.next()) {
            const auto count = parse_number(*field);
            if (!count)
                return std::unexpected(lines_.here("\"" + header_text(field->substr(0, 40), kEncoding) + "\" is not a count"));
            if (scan.y.size() == points)
                return std::unexpected(lines_.here("more counts than the " + range_text()));
            scan.y.push_back(*count);
        }
        last_values_line = lines_.number();
        line_after_values = false;
    }
    if (scan.y.size() < points)
        return std::unexpected(ScanError::at_line(
            kFormat, last_values_line,
            "the counts end after " + std::to_string(scan.y.size()) + " of the " + range_text()));
    if (!closed && !line_after_values) {
        auto whole = ends_with_line_feed();
        if (!whole) return std::unexpected(whole.error());
        if (!*whole)
            return std::unexpected(ScanError::at_line(
                kFormat, last_values_line, "the last line of counts is cut: no '/' closes it and no line end"));
    }
    scan.axis = "2Theta";
    scan.unit = "deg";
    scan.x = evenly_spaced(start, *step, points);
    take_common(file, scan.meta);
    measurement.scans.push_back(std::move(scan));
    return measurement;
}

}  // namespace

ScanResult read_philips_udf(ByteSource source) { return Reader(std::move(source)).read(); }

// Every UDF file opens with its SampleIdent line; a file named .udf that does not is refused
// by this reader, which says so.
Claim claims_philips_udf(const Head& head) {
    if (head.text.starts_with(kFirstKey)) return Claim::yes;
    return head.named == kFormat ? Claim::by_name : Claim::no;
}

}  // namespace difrak::scans
