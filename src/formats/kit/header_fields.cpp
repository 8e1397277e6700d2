#include "formats/kit/header_fields.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf8.hpp"

namespace difrak::scans {

std::string header_text(std::span<const char> field) {
    std::string_view text(field.data(), field.size());
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

double widen_shortest(float value) {
    if (!std::isfinite(value)) return static_cast<double>(value);
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double wide = static_cast<double>(value);
    std::from_chars(text, written.ptr, wide);
    return wide;
}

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
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second > 59)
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

std::optional<std::string> iso_of_us_date_time(std::string_view date, std::string_view time) {
    if ((date.size() != 8 && date.size() != 10) || date[2] != '/' || date[5] != '/') return std::nullopt;
    const std::size_t year_digits = date.size() - 6;
    const auto month = digits_value(date.substr(0, 2));
    const auto day = digits_value(date.substr(3, 2));
    auto year = digits_value(date.substr(6, year_digits));
    if (!month || !day || !year || time.size() != 8 || time[2] != ':' || time[5] != ':') return std::nullopt;
    if (year_digits == 2) year = full_year(*year);
    const auto hour = digits_value(time.substr(0, 2));
    const auto minute = digits_value(time.substr(3, 2));
    const auto second = digits_value(time.substr(6, 2));
    if (!hour || !minute || !second) return std::nullopt;
    return iso_date_time(*year, *month, *day, *hour, *minute, *second);
}

}  // namespace difrak::scans
