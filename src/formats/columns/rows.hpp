#pragma once
// The row rule of column text (xy, xye, csv), shared by difrak's reading and difrak_scans'.

#include <cstddef>
#include <string_view>
#include <vector>

namespace difrak {

// The row rule: cuts one row's text into fields (white space, and commas when
// `commas_separate`) and, when the first two are numbers, appends them to x and y, and the third
// to e when it is one.
void parse_columns(std::string_view text, bool commas_separate, std::vector<double>& x,
                   std::vector<double>& y, std::vector<double>& e);

// The common row in one pass over its bytes, at the start of `text`, which may go on past the
// row's line feed: plain decimals between ASCII separators. Takes the row and returns the bytes
// its line takes, line feed included, only where the row rule above gives the same values; for
// any other line (a word, a number this path does not parse, a byte that may start multi-byte
// white space) returns 0 with nothing taken, and the row rule decides it. Does not check UTF-8.
std::size_t take_plain_row(std::string_view text, bool commas_separate, std::vector<double>& x,
                           std::vector<double>& y, std::vector<double>& e);

}  // namespace difrak
