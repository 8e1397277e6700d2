// DBWS observed data (also DMPLOT's raw data, .rit for X-rays and .neu for neutrons): line 1
// holds START, STEP and STOP of 2θ and a title at fixed columns, (3F8.2,A48); the counts follow,
// eight a line in 8-column fields, (8(F7.0,1X)), or in free format, apart by spaces or commas.
//
//   "   5.000   0.020 160.000Corundum, Cu Ka"
//   "    120.    124.    108.    112.    128.    120.    112.    112."
//
// The header is read at its columns, as DBWS reads it, so fields may touch:
// "  -5.0000.020000160.0000" is -5 by 0.02 to 160. (FullProf and GSAS-II split the line at white
// space instead: a header of wider fields, such as FullProf's "    5.0000     .0200  160.0000", is
// theirs, and refused here at the column it breaks.) A field without a decimal point is read as
// written, not in hundredths as F8.2 would. START to STOP gives the count: fewer counts are a
// file cut short; more are left out and counted as values_after_range.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "formats/kit/header_text.hpp"
#include "formats/kit/numbered_lines.hpp"
#include "formats/kit/step_range.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

constexpr Format kFormat = Format::dbws;
constexpr Legacy kEncoding = Legacy::latin1;
constexpr std::size_t kFieldWidth = 8;
constexpr std::size_t kTitleColumn = 3 * kFieldWidth;
// The standard layout's counts: eight fields of eight columns a line.
constexpr std::size_t kCountsALine = 8;

struct Header {
    StepRange range;
    std::string_view title;
};

// Field `index` (0 to 2) of the header: its columns as far as the line reaches.
std::optional<double> header_field(std::string_view line, std::size_t index) {
    const std::size_t begin = index * kFieldWidth;
    if (begin >= line.size()) return std::nullopt;
    const auto value = parse_number(trim_ascii(line.substr(begin, kFieldWidth)));
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

constexpr std::array<std::string_view, 3> kFieldNames = {"START at columns 1-8", "STEP at columns 9-16",
                                                         "STOP at columns 17-24"};

// The header line, or what is wrong with it.
std::expected<Header, std::string> header_of(std::string_view line) {
    std::array<double, 3> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto value = header_field(line, i);
        if (!value) return std::unexpected("the " + std::string(kFieldNames[i]) + " is not a number");
        values[i] = *value;
    }
    const auto range = step_range(values[0], values[1], values[2]);
    if (!range)
        return std::unexpected(shortest_text(values[0]) + " to " + shortest_text(values[2]) + " by " +
                               shortest_text(values[1]) + " is no whole number of steps");
    Header header{*range, {}};
    if (line.size() > kTitleColumn) header.title = trim_ascii(line.substr(kTitleColumn));
    return header;
}

}  // namespace

ScanResult read_dbws(ByteSource source) {
    const std::uint64_t input_size = source.size().value_or(0);
    NumberedLines lines(source, kFormat);
    auto first = lines.next();
    if (!first) return std::unexpected(first.error());
    if (!*first) return std::unexpected(ScanError::format(kFormat, "the input is empty"));
    const auto header = header_of(**first);
    if (!header) return std::unexpected(ScanError::at_line(kFormat, 1, header.error()));
    Measurement measurement;
    measurement.format = kFormat;
    if (!header->title.empty()) measurement.meta.set("title", header_text(header->title, kEncoding));
    auto scan = read_counts_over_range(lines, header->range, kFormat, input_size);
    if (!scan) return std::unexpected(scan.error());
    scan->axis = "2Theta";
    scan->unit = "deg";
    measurement.scans.push_back(std::move(*scan));
    return measurement;
}

namespace {

// Whether the free reading of the header (fields apart by white space, as FullProf's) gives the
// same range as its columns.
bool read_alike_when_free(std::string_view line, const StepRange& range) {
    const auto free = range_line(line);
    return free && free->range.start == range.start && free->range.step == range.step &&
           free->range.stop == range.stop;
}

}  // namespace

// Whether each header field holds a decimal point, as F8.2 writes it (a reading takes a field
// without one; detection does not, as rows of long numbers cut at these columns may parse).
bool fields_have_points(std::string_view line) {
    for (std::size_t i = 0; i < 3; ++i)
        if (line.substr(std::min(line.size(), i * kFieldWidth), kFieldWidth).find('.') == std::string_view::npos)
            return false;
    return true;
}

// A header at DBWS's columns (a point in each field, four points at least) over lines of counts,
// and one of: a name that says DBWS; counts in the standard layout (eight a line in 64 columns);
// or a header that only its columns read (fields that touch) over counts that are not rows of two
// or three numbers, which are columns. Other headers that read alike at the columns and split at
// white space are FullProf's free layout as much as DBWS's: that row takes them.
Claim claims_dbws(const Head& head) {
    // Where the contents are no DBWS file, its name still hands it to this reader when no format
    // claims it, and the reader says what is wrong.
    const Claim otherwise = head.named == Format::dbws ? Claim::by_name : Claim::no;
    std::string_view rest = head.text;
    std::optional<Header> header;
    std::size_t count_lines = 0, full_lines = 0;
    bool standard = true, rows = true;
    std::vector<double> values;
    for (std::size_t index = 0; !rest.empty() && index < 12; ++index) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos && head.cut) break;
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (index == 0) {
            auto read = header_of(line);
            if (!read || read->range.points < 4 || !fields_have_points(line)) return otherwise;
            header = *read;
            continue;
        }
        if (trim_ascii(line).empty()) continue;
        values.clear();
        if (!append_counts(line, true, values) || values.empty()) return otherwise;
        ++count_lines;
        while (!line.empty() && is_ascii_space(line.back())) line.remove_suffix(1);
        if (values.size() > kCountsALine || line.size() > kCountsALine * kFieldWidth) standard = false;
        if (values.size() == kCountsALine) ++full_lines;
        if (values.size() != 2 && values.size() != 3) rows = false;
    }
    if (!header || count_lines == 0) return otherwise;
    if (head.named == Format::dbws || (standard && full_lines >= 2)) return Claim::yes;
    const bool touching = !read_alike_when_free(head.text.substr(0, head.text.find('\n')), header->range);
    return touching && !rows ? Claim::yes : otherwise;
}

}  // namespace difrak::scans
