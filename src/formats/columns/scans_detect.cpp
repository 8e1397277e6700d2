// Detection of the column formats. The first line whose first two fields are numbers starts the
// rows (header lines before it are passed over); it and the rows after it, up to kRowsChecked,
// must hold the same two or three numbers between the same separators:
//   "10 167 12.6" ... -> xye      "10;1,5" ... -> csv      "1680 -1.0 100.018 1 100000.0 0.0" -> none
// The name breaks the tie between the three formats. Rows chosen by their numbers alone are a
// guess: a reader that then fails says that no format was recognised.

#include "formats/columns/scans_detect.hpp"

#include "base/text.hpp"
#include "formats/columns/scans_text.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

// How many rows of numbers the column check looks at.
constexpr std::size_t kRowsChecked = 10;

}  // namespace

std::expected<std::optional<Format>, std::string> column_rows_of(const Head& head) {
    std::optional<RowShape> first;
    std::size_t line_number = 0, first_line = 0, rows = 0;
    std::string refusal;
    head.for_each_line([&](std::string_view line) {
        ++line_number;
        if (line.empty() || line.front() == '#' || line.front() == '!') return true;
        const auto shape = row_shape(line);
        // Made only for a refusal: most heads have none.
        const auto where = [&] { return "line " + std::to_string(line_number); };
        if (!first) {
            if (!shape) return true;
            first = shape;
            first_line = line_number;
            if (!shape->all_numbers) {
                refusal = where() + " holds numbers and text";
            } else if (shape->fields > 3) {
                refusal = where() + " holds " + std::to_string(shape->fields) + " numbers";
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
                      std::to_string(first->fields) + " numbers, " + where() + " holds " + held;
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

namespace {

bool is_column_format(std::optional<Format> format) {
    return format == Format::xy || format == Format::xye || format == Format::csv;
}

Claim claim_columns(const Head& head, Format format) {
    if (!head.rows) head.rows = column_rows_of(head);
    const auto& rows = *head.rows;
    if (rows && *rows) {
        if (is_column_format(head.named)) return head.named == format ? Claim::yes : Claim::no;
        return **rows == format ? Claim::guess : Claim::no;
    }
    return head.named == format ? Claim::by_name : Claim::no;
}

}  // namespace

Claim claims_csv(const Head& head) { return claim_columns(head, Format::csv); }
Claim claims_xye(const Head& head) { return claim_columns(head, Format::xye); }
Claim claims_xy(const Head& head) { return claim_columns(head, Format::xy); }

}  // namespace difrak::scans
