#pragma once
// Lists of numbers separated by white space, as XML data elements hold them:
//
//   "5 7\t9\r\n11"  ->  5, 7, 9, 11
//
// A field made only of an optional sign and up to 18 digits (the usual counts) converts in the
// same pass that finds it; any other field goes through parse_number (text.hpp).

#include <cstddef>
#include <string_view>
#include <vector>

namespace difrak {

// Appends the value of every field of `text` that is a number to `out`, in order, and returns
// how many fields were not numbers (they add nothing).
std::size_t append_numbers(std::string_view text, std::vector<double>& out);

// Makes room in `out` for the fields of a long text at once: a chain of doubling copies through
// fresh memory costs more than counting the fields first. Growth stays geometric across several
// texts. Short texts are left to push_back.
void reserve_for_numbers(std::string_view text, std::vector<double>& out);

// The number of fields of a text when only ASCII white space separates them (Unicode white
// space between two fields makes this count them as one).
std::size_t count_ascii_fields(std::string_view text);

}  // namespace difrak
