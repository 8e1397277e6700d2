#pragma once
// Text rules shared by the text readers: Unicode white space, trim, fields and the number
// syntax. Every function here takes text that is already valid UTF-8.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/plain_decimal.hpp"

namespace difrak {

// Byte length of the white-space character at p (1 to 3), or 0 when the character at p is not
// white space. White space is the Unicode White_Space set: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000 (not U+FEFF).
inline std::size_t whitespace_length(const char* p, const char* end);

// Length of the white-space character that ends just before `end`, or 0.
std::size_t whitespace_length_before(const char* begin, const char* end);

// Removes white space from both ends and nothing else.
std::string_view trim(std::string_view text);
// Removes white space from the start only.
inline std::string_view trim_start(std::string_view text);

// The maximal runs of a text that hold no white space (and, when `commas_separate`, no comma),
// in order. Fields are never empty.
class Fields {
public:
    inline explicit Fields(std::string_view text, bool commas_separate = false);

    inline std::optional<std::string_view> next();

private:
    inline std::size_t separator_length(const char* p) const;

    const char* p_;
    const char* end_;
    const unsigned char* classes_;  // byte classes, with or without the comma as a separator
};

// The number syntax: an optional sign, then a decimal number (digits with at most one point and
// at least one digit, optionally an exponent "e"/"E", optional sign, digits) or one of the words
// inf, infinity, nan in any case. The whole text must match. The value is correctly rounded;
// overflow gives a signed infinity and underflow a signed zero.
std::optional<double> parse_number(std::string_view text);

// The same syntax with a comma as the decimal mark, as text written for a decimal-comma locale
// has it: "10,05" -> 10.05, "-1,5E+03" -> -1500. A point is taken as well ("10.05"), but not a
// comma and a point in one number, where one of them would group thousands ("1.234,5").
std::optional<double> parse_decimal_comma_number(std::string_view text);


// A count or an index as headers write it: 1 to 18 ASCII decimal digits and nothing else (no
// sign, point or space), so that every value fits. "0042" -> 42; "", "+1", "1.0" -> nothing.
std::optional<std::uint64_t> whole_number(std::string_view text);

// The shortest decimal that reads back as `value`, as a message shows a number: "0.015",
// "1401", "1e+300", "nan".
std::string shortest_text(double value);

// ASCII letters in the other case; every other byte, in any encoding, kept.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// ASCII white space (tab, line feed, vertical tab, form feed, carriage return, space) at both
// ends removed: for text whose bytes between may be in any encoding.
inline bool is_ascii_space(char c);
inline std::string_view trim_ascii(std::string_view text);

// ---- inline parts of the hot paths -------------------------------------------------------------

namespace detail {

// Byte classes: 1 for a one-byte separator (ASCII white space, and the comma where it
// separates), 2 for a lead byte that may start multi-byte white space, 0 for anything else.
constexpr std::array<unsigned char, 256> make_space_classes(bool comma) {
    std::array<unsigned char, 256> table{};
    for (int c = 0x09; c <= 0x0D; ++c) table[static_cast<std::size_t>(c)] = 1;
    table[0x20] = 1;
    if (comma) table[','] = 1;
    for (int c : {0xC2, 0xE1, 0xE2, 0xE3}) table[static_cast<std::size_t>(c)] = 2;
    return table;
}
inline constexpr std::array<unsigned char, 256> kSpaceClass = make_space_classes(false);
inline constexpr std::array<unsigned char, 256> kSpaceOrCommaClass = make_space_classes(true);

constexpr std::array<bool, 256> make_ascii_space() {
    std::array<bool, 256> table{};
    for (int c = 0x09; c <= 0x0D; ++c) table[static_cast<std::size_t>(c)] = true;
    table[0x20] = true;
    return table;
}
inline constexpr std::array<bool, 256> kAsciiSpace = make_ascii_space();

std::size_t multibyte_whitespace_length(const char* p, const char* end);

}  // namespace detail

inline std::size_t whitespace_length(const char* p, const char* end) {
    switch (detail::kSpaceClass[static_cast<unsigned char>(*p)]) {
        case 0: return 0;
        case 1: return 1;
        default: return detail::multibyte_whitespace_length(p, end);
    }
}

// Inline: the RAS rows and header lines ask this of every byte.
inline bool is_ascii_space(char c) { return detail::kAsciiSpace[static_cast<unsigned char>(c)]; }

inline std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

inline std::string_view trim_start(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const std::size_t n = whitespace_length(p, end);
        if (n == 0) break;
        p += n;
    }
    return {p, static_cast<std::size_t>(end - p)};
}

inline Fields::Fields(std::string_view text, bool commas_separate)
    : p_(text.data()),
      end_(text.data() + text.size()),
      classes_(commas_separate ? detail::kSpaceOrCommaClass.data() : detail::kSpaceClass.data()) {}

inline std::size_t Fields::separator_length(const char* p) const {
    switch (classes_[static_cast<unsigned char>(*p)]) {
        case 0: return 0;
        case 1: return 1;
        default: return detail::multibyte_whitespace_length(p, end_);
    }
}

inline std::optional<std::string_view> Fields::next() {
    while (p_ < end_) {
        const std::size_t n = separator_length(p_);
        if (n == 0) break;
        p_ += n;
    }
    if (p_ == end_) return std::nullopt;
    const char* start = p_;
    while (p_ < end_) {
        if (classes_[static_cast<unsigned char>(*p_)] == 0) {
            ++p_;
            continue;
        }
        if (separator_length(p_) != 0) break;
        ++p_;
    }
    return std::string_view(start, static_cast<std::size_t>(p_ - start));
}

}  // namespace difrak
