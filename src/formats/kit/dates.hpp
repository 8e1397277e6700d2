#pragma once
// Dates and times as headers write them, to ISO 8601. Each shape a format writes has one
// function here, named for the shape; a text of another shape, or a date that is none (month 13,
// 30 February, hour 24), gives nothing:
//
//   iso_of_mm_dd_yy("02/22/18", "15:26:25")             -> "2018-02-22T15:26:25"   Bruker RAW, UXD dumps, RAS
//   iso_of_dd_mon_yy("22-Sep-20 17:18")                 -> "2020-09-22T17:18"      STOE, UXD
//   iso_of_mon_dd_yyyy("JUN 11, 2010 10:02:26.277110")  -> "2010-06-11T10:02:26.277110"   GSAS
//   iso_of_d_m_yy("29-4-2002"), ("11/10/2012 14:41:24") -> "2002-04-29", "2012-10-11T14:41:24"   CPI
//
// Two-digit years are 1970 to 2069. A time without seconds stays without them; a date without a
// time is a date alone.

#include <optional>
#include <string>
#include <string_view>

namespace difrak::scans {

// The digits of a date's or a time's field as a number, when it is 1 to 9 ASCII digits and
// nothing else.
std::optional<int> digits_value(std::string_view text);

// A two-digit year as a full year: 70 to 99 are 1970 to 1999, 00 to 69 are 2000 to 2069.
int full_year(int two_digits);

// "YYYY-MM-DDThh:mm:ss" (without ":ss" when `second` is negative), or nothing when the parts are
// no date and time: a year outside 1-9999, a month outside 1-12, a day its month does not have,
// an hour outside 0-23, a minute or second outside 0-59.
std::optional<std::string> iso_date_time(int year, int month, int day, int hour, int minute,
                                         int second);

// Month first, the year in two or four digits, the time apart: "02/22/18" or "02/22/2018" with
// "15:26:25".
std::optional<std::string> iso_of_mm_dd_yy(std::string_view date, std::string_view time);

// Day, month name (three letters, any case), year in two or four digits, then the time with or
// without seconds: "22-Sep-20 17:18", "04-Mar-2010 20:59:14".
std::optional<std::string> iso_of_dd_mon_yy(std::string_view text);

// Month name (three letters, any case), day (one or two digits, a comma after it or not), year in
// four digits, then the time with seconds and any decimals of them, kept as written; fields apart
// by white space: "JUN 11, 2010 10:02:26.277110", "Jun 1 2010 10:02:26".
std::optional<std::string> iso_of_mon_dd_yyyy(std::string_view text);

// Day first, then the month, in one or two digits each, the year in two or four, apart by the
// same '-', '/' or '.'; then, after white space, the time with or without seconds, or nothing:
// "29-4-2002", "1.1.1900", "11/10/2012 14:41:24".
std::optional<std::string> iso_of_d_m_yy(std::string_view text);

}  // namespace difrak::scans
