#pragma once
// Column text: one point per line, position in the first field, intensity in the second and,
// optionally, its uncertainty in the third. Lines that do not give two numbers are passed over.

#include "base/byte_source.hpp"
#include "model/read_error.hpp"

namespace difrak {

// Fields are separated by white space: "10 100 5".
ReadResult parse_xy(ByteSource source);
// Fields are separated by commas and white space: "10,100,5", "10, 100", "10,,100".
ReadResult parse_csv(ByteSource source);

}  // namespace difrak
