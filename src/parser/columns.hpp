#pragma once
// Column text: one point per line, position in the first field, intensity in the second and,
// optionally, its uncertainty in the third. Lines that do not give two numbers are passed over.

#include <string_view>
#include <vector>

#include "../base/byte_source.hpp"
#include "../lib/read_error.hpp"

namespace difrak {

// Fields are separated by white space: "10 100 5".
ReadResult parse_xy(ByteSource source);
// Fields are separated by commas and white space: "10,100,5", "10, 100", "10,,100".
ReadResult parse_csv(ByteSource source);

// The row rule shared by both: cuts one row's text into fields (white space, and commas when
// `commas_separate`) and, when the first two are numbers, appends them to x and y, and the third
// to e when it is one.
void parse_columns(std::string_view text, bool commas_separate, std::vector<double>& x,
                   std::vector<double>& y, std::vector<double>& e);

}  // namespace difrak
