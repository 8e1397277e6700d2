#include "base/text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace difrak {
namespace {

inline unsigned char byte_at(const char* p) { return static_cast<unsigned char>(*p); }

}  // namespace

namespace detail {

std::size_t multibyte_whitespace_length(const char* p, const char* end) {
    const unsigned char c = byte_at(p);
    const std::size_t left = static_cast<std::size_t>(end - p);
    if (c == 0xC2) {
        return left >= 2 && (byte_at(p + 1) == 0x85 || byte_at(p + 1) == 0xA0) ? 2 : 0;  // U+0085, U+00A0
    }
    if (left < 3) return 0;
    const unsigned char c1 = byte_at(p + 1), c2 = byte_at(p + 2);
    switch (c) {
        case 0xE1: return c1 == 0x9A && c2 == 0x80 ? 3 : 0;  // U+1680
        case 0xE2:
            if (c1 == 0x80)  // U+2000..U+200A, U+2028, U+2029, U+202F
                return (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) ? 3 : 0;
            return c1 == 0x81 && c2 == 0x9F ? 3 : 0;  // U+205F
        case 0xE3: return c1 == 0x80 && c2 == 0x80 ? 3 : 0;  // U+3000
        default: return 0;
    }
}

}  // namespace detail

std::size_t whitespace_length_before(const char* begin, const char* end) {
    if (end == begin) return 0;
    const unsigned char last = byte_at(end - 1);
    if (last < 0x80) return detail::kAsciiSpace[last] ? 1 : 0;
    // A multi-byte white-space character is 2 or 3 bytes long.
    if (end - begin >= 2 && whitespace_length(end - 2, end) == 2) return 2;
    if (end - begin >= 3 && whitespace_length(end - 3, end) == 3) return 3;
    return 0;
}

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (end > begin) {
        const std::size_t n = whitespace_length_before(begin, end);
        if (n == 0) break;
        end -= n;
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

std::optional<std::uint64_t> whole_number(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string shortest_text(double value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

namespace {

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i]) return false;
    }
    return true;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }


}  // namespace

std::optional<double> parse_number(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const std::string_view body(p, static_cast<std::size_t>(end - p));
    if (body.empty()) return std::nullopt;

    if (!is_digit(*p) && *p != '.') {
        double value;
        if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity"))
            value = std::numeric_limits<double>::infinity();
        else if (equals_ignoring_ascii_case(body, "nan"))
            value = std::numeric_limits<double>::quiet_NaN();
        else
            return std::nullopt;
        return negative ? std::copysign(value, -1.0) : value;
    }

    if (double value = 0; detail::parse_short_decimal(p, end, value) == end) return negative ? -value : value;

    // For a body that starts with a digit or a point, from_chars accepts exactly the
    // decimal forms of the grammar (no sign, no special word, no hexadecimal). Only an
    // out-of-range value needs the slow path below, to choose between infinity and zero.
    {
        double value = 0.0;
        const auto result = std::from_chars(body.data(), end, value);
        if (result.ptr == end && result.ec == std::errc()) return negative ? -value : value;
        if (result.ptr != end || result.ec != std::errc::result_out_of_range) return std::nullopt;
    }

    // from_chars took the whole text as a decimal number whose value is out of range: the place
    // of its first significant digit tells infinity from zero.
    long long integer_digits = 0;  // significant digits before the point
    long long leading_fraction_zeros = 0;
    bool seen_nonzero = false, seen_point = false;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            seen_point = true;
        } else if (*p != '0' || seen_nonzero) {
            seen_nonzero = true;
            if (!seen_point) ++integer_digits;
        } else if (seen_point) {
            ++leading_fraction_zeros;
        }
    }
    long long exponent = 0;
    if (p < end) {
        ++p;  // past the "e"
        bool exponent_negative = false;
        if (*p == '+' || *p == '-') exponent_negative = *p++ == '-';
        for (; p < end; ++p)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');  // saturates
        if (exponent_negative) exponent = -exponent;
    }
    const long long magnitude =
        integer_digits > 0 ? integer_digits + exponent : exponent - leading_fraction_zeros;
    const double value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

std::optional<double> parse_decimal_comma_number(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return parse_number(text);
    if (text.find('.') != std::string_view::npos) return std::nullopt;
    // The first comma as a point; a second one stays and parse_number refuses it. Numbers are
    // short, so the copy is on the stack but for a text of more digits than a double holds.
    std::array<char, 64> buffer;
    std::string long_copy;
    char* copy = buffer.data();
    if (text.size() > buffer.size()) {
        long_copy.assign(text);
        copy = long_copy.data();
    }
    std::memcpy(copy, text.data(), text.size());
    copy[comma] = '.';
    return parse_number(std::string_view(copy, text.size()));
}

}  // namespace difrak
