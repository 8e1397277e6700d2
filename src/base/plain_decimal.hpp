#pragma once
// The one-pass reading of a plain decimal, inline where rows of numbers are read, and the part of
// parse_number (text.hpp) that takes the common numbers.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace difrak {

// The fast part of the number syntax, for readers that scan a line in one pass: a plain decimal
// at p (optional sign, digits with at most one point, an exponent of at most three digits) whose
// significant digits (at most 19) make an integer of at most 2^53 and whose decimal exponent lies
// within [-22, 22], and where it ends. It may read up to eight bytes ahead within [p, end). The
// value is the one parse_number gives for the same text. Nothing for anything else, which
// parse_number must then decide; nor does it look at what follows the number.
struct PlainDecimal {
    double value;
    const char* end;
};
// Inline: rows call it for every field, and the call, with the optional returned through memory,
// cost a row of two short numbers a tenth of its instructions.
inline std::optional<PlainDecimal> parse_plain_decimal(const char* p, const char* end);

namespace detail {

inline constexpr std::uint64_t kLargestExactInteger = std::uint64_t{1} << 53;

inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline unsigned digit_value(char c) {
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned{'0'};
}

inline constexpr std::uint64_t kEachByte = 0x0101010101010101;

// The bytes of a word after XOR with '0' (digits become 0..9): the high bit of each byte that
// was not a digit. A byte is 10 or more when its low seven bits plus 0x76 reach 0x80, or when
// its own high bit is set; no sum carries into the next byte.
inline std::uint64_t non_digit_bytes(std::uint64_t values) {
    return (values | ((values & (0x7F * kEachByte)) + (0x76 * kEachByte))) & (0x80 * kEachByte);
}

// The number eight digit values (0..9, the first in the lowest byte) spell, in three
// multiplications: pairs of digits into 16 bits, pairs of pairs into 32, then the two halves.
// No lane overflows: 99, 9999 and 99999999 fit their lanes.
inline std::uint64_t eight_digits_value(std::uint64_t v) {
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
}

// The digits from p on, folded into w (which wraps for long runs); returns where they stop. A
// byte at a time: the runs that come here are short (fields of fewer than 16 bytes, or runs
// after a point that take_short_digits did not take), and for runs under four digits a word's
// test and conversion cost more than the bytes.
inline const char* take_digits(const char* p, const char* const end, std::uint64_t& w) {
    for (unsigned d; p < end && (d = digit_value(*p)) <= 9; ++p) w = w * 10 + d;
    return p;
}

// The digits of a number of at most eight digits, the point anywhere among them ("12.345678",
// "1234", "0.5", ".25"), in two loads and one conversion: the run before the point and the run
// after it are each found in one word, then joined in one word. Needs 16 bytes from p. Sets w to
// the digits' integer and scale to the digits after the point, moves p past them and returns
// true; returns false, with nothing changed, for more digits or none.
[[gnu::always_inline]] inline bool take_short_digits(const char*& p, std::uint64_t& w,
                                                     std::ptrdiff_t& scale) {
    if constexpr (std::endian::native != std::endian::little) return false;
    std::uint64_t before;
    std::memcpy(&before, p, sizeof before);
    before ^= '0' * kEachByte;
    const std::uint64_t before_stops = non_digit_bytes(before);
    if (before_stops == 0) return false;  // eight digits or more before any point
    const int integer_digits = std::countr_zero(before_stops) / 8;
    // The run moved to the top of the word; the bytes below it read as leading zeros.
    std::uint64_t digits = integer_digits == 0 ? 0 : before << (64 - 8 * integer_digits);
    int fraction_digits = 0;
    const char* after_digits = p + integer_digits;
    if (*after_digits == '.') {
        std::uint64_t after;
        std::memcpy(&after, after_digits + 1, sizeof after);
        after ^= '0' * kEachByte;
        const std::uint64_t after_stops = non_digit_bytes(after);
        if (after_stops == 0) return false;  // eight digits or more after the point
        fraction_digits = std::countr_zero(after_stops) / 8;
        if (integer_digits + fraction_digits > 8) return false;
        if (fraction_digits != 0)
            digits = (digits >> (8 * fraction_digits)) | (after << (64 - 8 * fraction_digits));
        after_digits += 1 + fraction_digits;
    }
    if (integer_digits + fraction_digits == 0) return false;  // no digit: not a number
    w = eight_digits_value(digits);
    scale = fraction_digits;
    p = after_digits;
    return true;
}

// The common case in one pass: digits with at most one point and an optional short exponent,
// whose significant digits form an integer w of at most 2^53 and whose decimal exponent q lies
// within [-22, 22]. Then w and 10^|q| are exact doubles, and one multiplication or division
// rounds the exact value correctly. Reads from p as far as such a number goes, sets `value` and returns
// where the number ends, leaving the rest to the caller; anything else (including text that is
// not a number) gives nullptr and is left to the general path. Inlined into both callers: a call
// per number costs the GSAS reader, whose every field comes here, a tenth of its time.
[[gnu::always_inline]] inline const char* parse_short_decimal(const char* p, const char* const end,
                                                              double& value) {
    std::uint64_t w = 0;       // wraps for long digit runs, which are refused below
    std::ptrdiff_t scale = 0;  // digits after the point
    if (end - p < 16 || !take_short_digits(p, w, scale)) {
        const char* const start = p;
        while (p < end && *p == '0') ++p;
        const char* const integer_digits = p;
        p = take_digits(p, end, w);
        std::ptrdiff_t significant = p - integer_digits;  // digits in w, leading zeros not counted
        bool seen_digit = p != start;
        if (p < end && *p == '.') {
            const char* const fraction = ++p;
            if (w == 0) {
                while (p < end && *p == '0') ++p;
            }
            const char* const fraction_digits = p;
            p = take_digits(p, end, w);
            significant += p - fraction_digits;
            scale = p - fraction;
            seen_digit = seen_digit || p != fraction;
        }
        // Up to 19 digits w has not wrapped (10^19 < 2^64); above 2^53 it may not be exact.
        if (!seen_digit || significant > 19 || w > kLargestExactInteger) return nullptr;
    }
    int exponent = 0;
    if (p < end && (static_cast<unsigned char>(*p) | 0x20) == 'e') {  // 'e' or 'E'
        ++p;
        bool exponent_negative = false;
        if (p < end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
        const char* const digits = p;
        for (unsigned d; p < end && (d = digit_value(*p)) <= 9; ++p) {
            if (p - digits == 3) return nullptr;  // a long exponent is the general path's
            exponent = exponent * 10 + static_cast<int>(d);
        }
        if (p == digits) return nullptr;
        if (exponent_negative) exponent = -exponent;
    }
    const std::ptrdiff_t q = exponent - scale;
    if (q < -22 || q > 22) return nullptr;
    const double significand = static_cast<double>(w);
    value = q >= 0 ? significand * kExactPowersOfTen[q] : significand / kExactPowersOfTen[-q];
    return p;
}

}  // namespace detail

inline std::optional<PlainDecimal> parse_plain_decimal(const char* p, const char* end) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    double value = 0;
    const char* const stop = detail::parse_short_decimal(p, end, value);
    if (stop == nullptr) return std::nullopt;
    return PlainDecimal{negative ? -value : value, stop};
}

}  // namespace difrak
