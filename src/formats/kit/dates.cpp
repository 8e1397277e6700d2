#include "formats/kit/dates.hpp"

#include <array>
#include <cstdio>

#include "base/text.hpp"

namespace difrak::scans {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

// 1 to 12 for a month's three-letter name in any case, else 0.
int month_of_name(std::string_view name) {
    const std::string folded = ascii_lower(name);
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (folded == kMonths[i]) return static_cast<int>(i) + 1;
    return 0;
}

int days_in_month(int year, int month) {
    constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Exactly `count` digits.
std::optional<int> digits(std::string_view text, std::size_t count) {
    return text.size() == count ? digits_value(text) : std::nullopt;
}

// A year of two digits (a full year from full_year) or of four.
std::optional<int> year_of(std::string_view text) {
    if (text.size() == 2) {
        const auto two = digits_value(text);
        return two ? std::optional(full_year(*two)) : std::nullopt;
    }
    return digits(text, 4);
}

struct Clock {
    int hour, minute, second;  // second -1: not written
    std::string_view fraction;  // the digits after the seconds' point, if any
};

// "hh:mm", "hh:mm:ss" or, with `fraction`, "hh:mm:ss.fff".
std::optional<Clock> clock_of(std::string_view text, bool seconds_needed, bool fraction) {
    if (text.size() < 5 || text[2] != ':') return std::nullopt;
    const auto hour = digits(text.substr(0, 2), 2);
    const auto minute = digits(text.substr(3, 2), 2);
    if (!hour || !minute) return std::nullopt;
    Clock clock{*hour, *minute, -1, {}};
    if (text.size() == 5) {
        if (seconds_needed) return std::nullopt;
        return clock;
    }
    if (text.size() < 8 || text[5] != ':') return std::nullopt;
    const auto second = digits(text.substr(6, 2), 2);
    if (!second) return std::nullopt;
    clock.second = *second;
    if (text.size() == 8) return clock;
    clock.fraction = text.substr(9);
    if (!fraction || text[8] != '.' || clock.fraction.empty() ||
        clock.fraction.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return clock;
}

}  // namespace

std::optional<int> digits_value(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

int full_year(int two_digits) { return two_digits >= 70 ? 1900 + two_digits : 2000 + two_digits; }

std::optional<std::string> iso_date_time(int year, int month, int day, int hour, int minute,
                                         int second) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second > 59)
        return std::nullopt;
    char text[32];
    if (second < 0) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", year, month, day, hour, minute);
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                      minute, second);
    }
    return std::string(text);
}

std::optional<std::string> iso_of_mm_dd_yy(std::string_view date, std::string_view time) {
    if (date.size() < 8 || date[2] != '/' || date[5] != '/') return std::nullopt;
    const auto month = digits(date.substr(0, 2), 2);
    const auto day = digits(date.substr(3, 2), 2);
    const auto year = year_of(date.substr(6));
    const auto clock = clock_of(time, true, false);
    if (!month || !day || !year || !clock) return std::nullopt;
    return iso_date_time(*year, *month, *day, clock->hour, clock->minute, clock->second);
}

std::optional<std::string> iso_of_dd_mon_yy(std::string_view text) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view date = text.substr(0, space);
    if (date.size() < 9 || date[2] != '-' || date[6] != '-') return std::nullopt;
    const auto day = digits(date.substr(0, 2), 2);
    const int month = month_of_name(date.substr(3, 3));
    const auto year = year_of(date.substr(7));
    const auto clock = clock_of(text.substr(space + 1), false, false);
    if (!day || month == 0 || !year || !clock) return std::nullopt;
    return iso_date_time(*year, month, *day, clock->hour, clock->minute, clock->second);
}

std::optional<std::string> iso_of_mon_dd_yyyy(std::string_view text) {
    Fields fields(text);
    const auto month_text = fields.next();
    const auto day_text = fields.next();
    const auto year_text = fields.next();
    const auto time_text = fields.next();
    if (!time_text || fields.next()) return std::nullopt;
    std::string_view day_digits = *day_text;
    if (day_digits.ends_with(',')) day_digits.remove_suffix(1);
    const int month = month_of_name(*month_text);
    const auto day = day_digits.size() <= 2 ? digits_value(day_digits) : std::nullopt;
    const auto year = digits(*year_text, 4);
    const auto clock = clock_of(*time_text, true, true);
    if (month == 0 || !day || !year || !clock) return std::nullopt;
    auto iso = iso_date_time(*year, month, *day, clock->hour, clock->minute, clock->second);
    if (iso && !clock->fraction.empty()) {
        *iso += '.';
        *iso += clock->fraction;
    }
    return iso;
}

std::optional<std::string> iso_of_d_m_yy(std::string_view text) {
    Fields fields(text);
    const auto date = fields.next();
    const auto time = fields.next();
    if (!date || fields.next()) return std::nullopt;
    const std::size_t first = date->find_first_of("-/.");
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = date->find((*date)[first], first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view day_text = date->substr(0, first);
    const std::string_view month_text = date->substr(first + 1, second - first - 1);
    if (day_text.size() > 2 || month_text.size() > 2) return std::nullopt;
    const auto day = digits_value(day_text);
    const auto month = digits_value(month_text);
    const auto year = year_of(date->substr(second + 1));
    if (!day || !month || !year) return std::nullopt;
    if (!time) {
        // The calendar's check on a time that is always there, which is then left out.
        auto iso = iso_date_time(*year, *month, *day, 0, 0, -1);
        if (iso) iso->resize(10);
        return iso;
    }
    const auto clock = clock_of(*time, false, false);
    if (!clock) return std::nullopt;
    return iso_date_time(*year, *month, *day, clock->hour, clock->minute, clock->second);
}

}  // namespace difrak::scans
