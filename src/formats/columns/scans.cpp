// Column text as difrak_scans reads it (xy, xye and csv), by the rules of column_text.hpp, in
// windows of whole lines read on several threads and joined in input order. A csv text's head
// tells its separators: commas, or semicolons between numbers with decimal commas.
//
//   "# Wavelength: 1.5406"  -> meta Wavelength 1.5406, wavelength 1.5406 (Å)
//   "10.00 167.00 12.60"    -> x 10, y 167, e 12.6
//   "10,05;1234,5" (csv)    -> x 10.05, y 1234.5

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "base/byte_input.hpp"
#include "base/huge_pages.hpp"
#include "base/line_windows.hpp"
#include "base/reserve_estimate.hpp"
#include "base/utf8.hpp"
#include "formats/columns/scans_text.hpp"
#include "base/text.hpp"
#include "formats/columns/rows.hpp"
#include "formats/columns/scans_rows.hpp"
#include "formats/kit/input_failure.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

// Every line of a stretch of whole lines. A line ends at a line feed, which goes with one
// carriage return right before it. Stops at the first line that is not UTF-8.
void read_lines(std::string_view text, Separators separators, ColumnRows& rows) {
    // The one-pass rows take white space and commas; semicolon rows go by the line rules.
    const bool plain_rows = separators != Separators::semicolons;
    const bool commas_separate = separators == Separators::commas;
    const char* const begin = text.data();
    // Whether the rest of the text is UTF-8, asked only where a row is not a short one: those
    // are ASCII. Lines before then are checked one by one.
    enum class Checked { not_yet, valid, invalid } checked = Checked::not_yet;
    // Short rows are no longer tried where most rows are not, so that long rows pay little.
    std::size_t short_rows = 0, other_rows = 0;
    while (!text.empty()) {
        // After the first point, most lines are rows that one pass over their bytes takes.
        if (plain_rows && rows.has_point()) {
            if (other_rows < 32 || other_rows * 8 < short_rows) {
                const std::size_t taken =
                    commas_separate ? take_short_rows<true>(begin, text, rows.x, rows.y, rows.e)
                                    : take_short_rows<false>(begin, text, rows.x, rows.y, rows.e);
                rows.lines += taken;
                short_rows += taken;
                if (text.empty()) break;
                ++other_rows;
            }
            // A line feed never sits inside a UTF-8 sequence: the rest valid means every line is.
            if (checked == Checked::not_yet)
                checked = is_valid_utf8(text) ? Checked::valid : Checked::invalid;
            if (checked == Checked::valid) {
                if (const std::size_t taken =
                        take_plain_row(text, commas_separate, rows.x, rows.y, rows.e)) {
                    text.remove_prefix(taken);
                    ++rows.lines;
                    continue;
                }
            }
        }
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        ++rows.lines;
        if (checked != Checked::valid && !is_valid_utf8(line)) {
            rows.bad_line = rows.lines;
            return;
        }
        read_column_line(line, separators, rows);
    }
}

// Windows of this many bytes per thread; inputs below kParallelBytes are read on one thread,
// where starting another would cost more than it saves.
constexpr std::size_t kSliceBytes = std::size_t{2} << 20;
constexpr std::size_t kParallelBytes = std::size_t{1} << 20;

// The separators of a csv input, from its first bytes; the source is back at its start after.
std::expected<Separators, IoError> csv_separators_of(ByteSource& source) {
    std::array<char, 4096> head;
    const auto got = read_at(source, 0, head.data(), head.size());
    if (!got) return std::unexpected(got.error());
    if (auto moved = source.seek(0); !moved) return std::unexpected(moved.error());
    std::string_view text(head.data(), *got);
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return csv_separators(text);
}

ScanResult read_columns(ByteSource source, Format format, Separators separators) {
    const unsigned threads = reading_threads();
    // A row takes at least four bytes ("1 2\n").
    ReserveEstimate estimate(source.size().value_or(0), 4);
    ColumnRows rows;
    std::vector<ColumnRows> later;
    auto read = for_each_line_window(
        source, kSliceBytes * threads, [&](std::string_view window) {
            const auto slices =
                split_at_lines(window, window.size() >= kParallelBytes ? threads : 1);
            // The first slice goes straight into the result; the others into their own rows,
            // joined in order after. Those rows are kept from window to window, so that their
            // columns are allocated (and their pages touched) once, not once a window.
            later.resize(slices.size() - 1);
            for (ColumnRows& part : later) part.clear();
            run_on_threads(slices.size(), [&](std::size_t index) {
                read_lines(slices[index], separators, index == 0 ? rows : later[index - 1]);
            });
            for (ColumnRows& part : later) {
                if (rows.bad_line) break;
                rows.append(std::move(part));
            }
            estimate.add_bytes(window.size());
            if (const auto capacity = estimate.capacity(rows.x.size())) {
                rows.x.reserve(*capacity);
                rows.y.reserve(*capacity);
                if (rows.e.size() == rows.x.size()) rows.e.reserve(*capacity);
                // The columns are filled from here on: huge pages where the kernel has them.
                for (const std::vector<double>* column : {&rows.x, &rows.y, &rows.e})
                    advise_huge_pages(column->data() + column->size(),
                                      (column->capacity() - column->size()) * sizeof(double));
            }
            return !rows.bad_line;
        });
    if (!read) return std::unexpected(input_failure(format, read.error()));
    if (rows.bad_line) {
        return std::unexpected(
            ScanError::at_line(format, *rows.bad_line, IoError::invalid_utf8().text()));
    }
    if (rows.x.empty()) {
        return std::unexpected(ScanError::format(
            format, "no rows of numbers in " + std::to_string(rows.lines) + " lines"));
    }
    return column_measurement(std::move(rows), format);
}

}  // namespace

ScanResult read_xy(ByteSource source) {
    return read_columns(std::move(source), Format::xy, Separators::spaces);
}
ScanResult read_xye(ByteSource source) {
    return read_columns(std::move(source), Format::xye, Separators::spaces);
}
ScanResult read_csv(ByteSource source) {
    const auto separators = csv_separators_of(source);
    if (!separators) return std::unexpected(ScanError(separators.error()));
    return read_columns(std::move(source), Format::csv, *separators);
}

}  // namespace difrak::scans
