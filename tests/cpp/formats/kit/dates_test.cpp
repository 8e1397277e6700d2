#include "formats/kit/dates.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace difrak::scans {
namespace {

using Iso = std::optional<std::string>;

TEST(Dates, PartsMakeADateOnlyWhenTheCalendarHasIt) {
    const struct {
        int year, month, day, hour, minute, second;
        Iso iso;
    } cases[] = {
        {2018, 2, 22, 15, 26, 25, "2018-02-22T15:26:25"},
        {1997, 12, 19, 21, 57, -1, "1997-12-19T21:57"},  // no seconds written
        {2020, 2, 29, 0, 0, 0, "2020-02-29T00:00:00"},   // a leap year
        {2000, 2, 29, 0, 0, 0, "2000-02-29T00:00:00"},   // divisible by 400
        {1900, 2, 29, 0, 0, 0, std::nullopt},            // by 100 only
        {2019, 2, 29, 0, 0, 0, std::nullopt},
        {2018, 4, 31, 0, 0, 0, std::nullopt},
        {2018, 13, 1, 0, 0, 0, std::nullopt},
        {2018, 0, 1, 0, 0, 0, std::nullopt},
        {2018, 1, 0, 0, 0, 0, std::nullopt},
        {2018, 1, 1, 24, 0, 0, std::nullopt},
        {2018, 1, 1, 0, 60, 0, std::nullopt},
        {2018, 1, 1, 0, 0, 60, std::nullopt},
        {0, 1, 1, 0, 0, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(iso_date_time(c.year, c.month, c.day, c.hour, c.minute, c.second), c.iso)
            << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(full_year(0), 2000);
    EXPECT_EQ(full_year(69), 2069);
    EXPECT_EQ(full_year(70), 1970);
    EXPECT_EQ(full_year(97), 1997);
    EXPECT_EQ(digits_value("0042"), 42);
    EXPECT_FALSE(digits_value(""));
    EXPECT_FALSE(digits_value("4a"));
    EXPECT_FALSE(digits_value("1234567890"));
}

TEST(Dates, MonthFirstWithTheTimeApart) {
    const struct {
        std::string_view date, time;
        Iso iso;
    } cases[] = {
        {"02/22/18", "15:26:25", "2018-02-22T15:26:25"},
        {"02/22/2018", "15:26:25", "2018-02-22T15:26:25"},
        {"11/01/69", "00:00:00", "2069-11-01T00:00:00"},
        {"11/01/70", "00:00:00", "1970-11-01T00:00:00"},
        {"22/02/18", "15:26:25", std::nullopt},  // day first: month 22
        {"02/30/18", "15:26:25", std::nullopt},
        {"02/22/018", "15:26:25", std::nullopt},  // three-digit year
        {"2/22/18", "15:26:25", std::nullopt},
        {"02-22-18", "15:26:25", std::nullopt},
        {"02/22/18", "15:26", std::nullopt},      // seconds are written in this shape
        {"02/22/18", "15:26:25.5", std::nullopt},
        {"02/22/18x", "15:26:25", std::nullopt},
        {"02/22/18", "15:26:25 ", std::nullopt},
        {"02/22/18", "25:26:25", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(iso_of_mm_dd_yy(c.date, c.time), c.iso) << c.date << " " << c.time;
}

TEST(Dates, DayMonthNameYear) {
    const struct {
        std::string_view text;
        Iso iso;
    } cases[] = {
        {"22-Sep-20 17:18", "2020-09-22T17:18"},
        {"04-Mar-2010 20:59:14", "2010-03-04T20:59:14"},
        {"04-MAR-2010 20:59:14", "2010-03-04T20:59:14"},
        {"31-dec-99 23:59", "1999-12-31T23:59"},
        {"29-Feb-21 10:00", std::nullopt},
        {"31-Jun-2010 10:00:00", std::nullopt},
        {"04-Mrz-2010 20:59:14", std::nullopt},  // not an English month name
        {"4-Mar-2010 20:59:14", std::nullopt},
        {"04-Mar-210 20:59:14", std::nullopt},
        {"04-Mar-2010 20:59:1", std::nullopt},
        {"04-Mar-2010 20:59:14 UTC", std::nullopt},
        {"04-Mar-2010", std::nullopt},
        {"04-Mar-2010 24:00", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(iso_of_dd_mon_yy(c.text), c.iso) << c.text;
}

TEST(Dates, MonthNameDayYearWithDecimalsOfSeconds) {
    const struct {
        std::string_view text;
        Iso iso;
    } cases[] = {
        {"JUN 11, 2010 10:02:26.277110", "2010-06-11T10:02:26.277110"},
        {"Jun 1 2010 10:02:26", "2010-06-01T10:02:26"},
        {"  jun   11,  2010  10:02:26  ", "2010-06-11T10:02:26"},
        {"FEB 29, 2012 00:00:00", "2012-02-29T00:00:00"},
        {"FEB 30, 2012 00:00:00", std::nullopt},
        {"JUN 11, 10 10:02:26", std::nullopt},     // two-digit year
        {"JUN 111, 2010 10:02:26", std::nullopt},
        {"JUN 11, 2010 10:02", std::nullopt},      // seconds are written in this shape
        {"JUN 11, 2010 10:02:26.", std::nullopt},
        {"JUN 11, 2010 10:02:26.5x", std::nullopt},
        {"JUN 11, 2010 10:02:26 PM", std::nullopt},
        {"JUNE 11, 2010 10:02:26", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(iso_of_mon_dd_yyyy(c.text), c.iso) << c.text;
}

TEST(Dates, DayMonthYearInDigits) {
    const struct {
        std::string_view text;
        Iso iso;
    } cases[] = {
        {"29-4-2002", "2002-04-29"},
        {"1-1-1900", "1900-01-01"},
        {"11/10/2012 14:41:24", "2012-10-11T14:41:24"},
        {"05/03/24 09:10", "2024-03-05T09:10"},
        {"29.02.2012", "2012-02-29"},
        {"29-2-2013", std::nullopt},
        {"4-29-2002", std::nullopt},        // the day comes first
        {"29-4/2002", std::nullopt},        // one separator, twice
        {"029-4-2002", std::nullopt},
        {"29-4-202", std::nullopt},
        {"29-4-2002 14:41:2", std::nullopt},
        {"29-4-2002 14:41:24 PM", std::nullopt},
        {"29 April 2002", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(iso_of_d_m_yy(c.text), c.iso) << c.text;
}

}  // namespace
}  // namespace difrak::scans
