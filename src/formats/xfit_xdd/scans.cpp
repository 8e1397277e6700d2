// XFIT/Koalariet (and FOURYA) .xdd: an optional /* ... */ comment, a free-format line
// "start step end" of 2θ, then the counts in any layout, apart by white space or commas.
//
//   /* Corundum, Cu Ka
//      step scan */
//   10.0 0.02 80.0
//   1234 1250 1199 ...
//
// The comment may span lines; what follows its "*/" on the same line starts the range line.
// Text after the range's numbers is the title. The range gives the count: fewer counts are a file
// cut short; more are left out and counted as values_after_range. Without a comment the layout is
// FullProf's free one too, which that row reads unless the name says .xdd.

#include <string>
#include <string_view>

#include "base/text.hpp"
#include "formats/kit/header_text.hpp"
#include "formats/kit/numbered_lines.hpp"
#include "formats/kit/step_range.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

constexpr Format kFormat = Format::xfit_xdd;
constexpr Legacy kEncoding = Legacy::latin1;
constexpr std::string_view kOpen = "/*", kClose = "*/";

}  // namespace

ScanResult read_xfit_xdd(ByteSource source) {
    const std::uint64_t input_size = source.size().value_or(0);
    NumberedLines lines(source, kFormat);
    Measurement measurement;
    measurement.format = kFormat;
    std::string comment;
    bool in_comment = false, comment_done = false;
    std::string_view range_text;
    for (;;) {
        auto line = lines.next();
        if (!line) return std::unexpected(line.error());
        if (!*line) {
            if (in_comment)
                return std::unexpected(
                    ScanError::at_line(kFormat, lines.number(), "the comment has no closing */"));
            return std::unexpected(ScanError::at_line(kFormat, lines.number(), "no \"start step end\" line"));
        }
        std::string_view text = trim_ascii(**line);
        if (!in_comment && !comment_done && text.starts_with(kOpen)) {
            in_comment = true;
            text.remove_prefix(kOpen.size());
        }
        if (in_comment) {
            const std::size_t close = text.find(kClose);
            const std::string_view part = trim_ascii(text.substr(0, close));
            if (!part.empty()) {
                if (!comment.empty()) comment += '\n';
                comment += header_text(part, kEncoding);
            }
            if (close == std::string_view::npos) continue;
            in_comment = false;
            comment_done = true;
            text = trim_ascii(text.substr(close + kClose.size()));
        }
        if (text.empty()) continue;
        range_text = text;
        break;
    }
    const auto range = range_line(range_text);
    if (!range)
        return std::unexpected(ScanError::at_line(
            kFormat, lines.number(), "'" + header_text(range_text.substr(0, 40), kEncoding) +
                                      "' is no \"start step end\" line of whole steps"));
    if (!comment.empty()) measurement.meta.set("comment", std::move(comment));
    if (!range->text.empty()) measurement.meta.set("title", header_text(range->text, kEncoding));
    auto scan = read_counts_over_range(lines, range->range, kFormat, input_size);
    if (!scan) return std::unexpected(scan.error());
    scan->axis = "2Theta";
    scan->unit = "deg";
    measurement.scans.push_back(std::move(*scan));
    return measurement;
}

// A comment in /* */ before a range line and a line of counts, or a range line first where the
// name says .xdd. The counts must not be rows of as many numbers as the range line holds: over
// "10 0.5 12", rows of three are a table of columns.
Claim claims_xfit_xdd(const Head& head) {
    bool commented = false, in_comment = false, counts = false, table = false;
    std::optional<RangeLine> range;
    head.for_each_line([&](std::string_view line) {
        if (!range) {
            if (!in_comment && !commented && line.starts_with(kOpen)) {
                in_comment = commented = true;
                line.remove_prefix(kOpen.size());
            }
            if (in_comment) {
                const std::size_t close = line.find(kClose);
                if (close == std::string_view::npos) return true;
                in_comment = false;
                line = trim_ascii(line.substr(close + kClose.size()));
            }
            if (line.empty()) return true;
            range = range_line(line);
            return range.has_value();
        }
        if (line.empty()) return true;
        std::vector<double> values;
        counts = append_counts(line, true, values) && !values.empty();
        table = range->text.empty() && values.size() == range->numbers;
        return false;
    });
    const bool named = head.named == Format::xfit_xdd;
    // A named file that is no XDD goes to this reader when no format claims it, to say why.
    if (!range || !counts || table) return named ? Claim::by_name : Claim::no;
    return commented || named ? Claim::yes : Claim::no;
}

}  // namespace difrak::scans
