#pragma once
// Fields of binary headers as several formats store them: fixed-size texts, 32-bit float
// numbers, dates in parts.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace difrak::scans {

// The text of a fixed-size field: up to its first NUL, without the spaces that pad it at either
// end, as UTF-8. Bytes that are not UTF-8 are read as Latin-1, one character each:
//   "Cu\0\0" -> "Cu"      "ZINCITE.DAT    " -> "ZINCITE.DAT"      "\xC5ngstr\xF6m" -> "Ångström"
std::string header_text(std::span<const char> field);

// The number a 32-bit float of a header stands for: the shortest decimal that reads back as the
// same float, as the nearest double. Instruments store 0.02 as the float nearest it; widened
// bit for bit it would be 0.0199999995529651641845703125, widened so it is 0.02.
double widen_shortest(float value);

// The digits of `text` as a number, when it is 1 to 9 ASCII digits and nothing else.
std::optional<int> digits_value(std::string_view text);

// A two-digit year as a full year: 70 to 99 are 1970 to 1999, 00 to 69 are 2000 to 2069.
int full_year(int two_digits);

// "YYYY-MM-DDThh:mm:ss" (without ":ss" when `second` is negative), or nothing when a part is out
// of its range (month 1-12, day 1-31, hour 0-23, minute and second 0-59, year 1-9999).
std::optional<std::string> iso_date_time(int year, int month, int day, int hour, int minute,
                                         int second);

// A date written month first, as Bruker RAW headers keep it, and its time, as ISO 8601:
//   "02/22/18" or "02/22/2018" with "15:26:25" -> "2018-02-22T15:26:25"; nothing for other forms.
std::optional<std::string> iso_of_us_date_time(std::string_view date, std::string_view time);

}  // namespace difrak::scans
