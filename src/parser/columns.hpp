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

// The row rule shared by both: appends one row's numbers to x, y and e.
void parse_columns(std::span<const std::string_view> fields, std::vector<double>& x,
                   std::vector<double>& y, std::vector<double>& e);

}  // namespace difrak
