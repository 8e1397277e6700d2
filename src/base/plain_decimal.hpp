#pragma once
// The one-pass reading of a plain decimal, inline where rows of numbers are read, and the part of
// parse_number (text.hpp) that takes the common numbers.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/little_endian.hpp"

namespace difrak {

// The fast part of the number syntax, for readers that scan a line in one pass: a plain decimal
// at p (optional sign, digits with at most one point, an exponent of at most three digits) whose
// digits, leading zeros aside, make an integer of at most 2^53 and whose decimal exponent lies
// within [-22, 22], and where it ends. It reads nothing outside [p, end), but may read up to
// eight bytes past the number within it. The value is the one parse_number gives for the same
// text. Nothing for anything else, which parse_number must then decide; nor does it look at what
// follows the number.
struct PlainDecimal {
    double value;
    const char* end;
};
// Always inline: rows call it for every field, and the call, with the optional returned through
// memory, cost a row of two short numbers a tenth of its instructions.
[[gnu::always_inline]] inline std::optional<PlainDecimal> parse_plain_decimal(const char* p,
                                                                              const char* end);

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

// The digits from p on, folded into w; returns where they stop. A byte at a time, for numbers
// with fewer than eight bytes left before the end, where no word can be loaded.
inline const char* take_digits(const char* p, const char* const end, std::uint64_t& w) {
    for (unsigned d; p < end && (d = digit_value(*p)) <= 9; ++p) w = w * 10 + d;
    return p;
}

inline constexpr std::uint64_t kPowersOfTen[] = {1,      10,      100,      1000,     10000,
                                                 100000, 1000000, 10000000, 100000000};

// The largest w for which w * 10^n is at most 2^53: a run that would take w past it makes a
// number whose digits are not exact in a double.
inline constexpr std::uint64_t kExactBeforeScale[] = {
    kLargestExactInteger,            kLargestExactInteger / 10,
    kLargestExactInteger / 100,      kLargestExactInteger / 1000,
    kLargestExactInteger / 10000,    kLargestExactInteger / 100000,
    kLargestExactInteger / 1000000,  kLargestExactInteger / 10000000,
    kLargestExactInteger / 100000000};

// The eight bytes from q as digit values (each XOR '0'), those at or past end as 0x30, which is
// no digit. Where fewer than eight are left it loads the eight before end and shifts: the
// number the bytes belong to began at least eight bytes before end.
inline std::uint64_t digit_word(const char* q, const char* const end) {
    std::uint64_t word;
    if (end - q >= 8) {
        word = load_u64(q);
    } else {
        word = load_u64(end - 8);
        // The bytes before q out, zeros in; in two shifts, as q may be end (all eight out).
        const auto out = static_cast<unsigned>(8 - (end - q)) * 8;  // 8..64
        word = (word >> (out - 8)) >> 8;
    }
    return word ^ ('0' * kEachByte);
}

// The digits from p on folded into w, eight a step, with the same words as the rest of the
// number; returns where they stop, or nullptr once w would pass 2^53 (before it can wrap).
// Needs the eight bytes before end readable, as digit_word does.
inline const char* take_digit_run(const char* p, const char* const end, std::uint64_t& w) {
    for (;;) {
        const std::uint64_t word = digit_word(p, end);
        const std::uint64_t stops = non_digit_bytes(word);
        const int n = stops == 0 ? 8 : std::countr_zero(stops) / 8;
        if (n == 0) return p;
        if (w > kExactBeforeScale[n]) return nullptr;
        // The run moved to the top of the word; the bytes below it read as leading zeros.
        w = w * kPowersOfTen[n] + eight_digits_value(word << (64 - 8 * n));
        p += n;
        if (n < 8) return p;
    }
}

// The rest of a number whose run of digits before the point (fraction null) or after it
// (fraction where it began) filled its first word: the run goes on from q with the digits it has
// in w, then the digits after a point. Sets scale to the digits after the point; returns where
// the digits stop, or nullptr once w passes 2^53. Out of line, as such numbers are rare in rows
// and the loops would crowd the short path where it is inlined.
[[gnu::noinline]] inline const char* take_rest_of_digits(const char* q, const char* const end,
                                                         std::uint64_t& w, const char* fraction,
                                                         std::ptrdiff_t& scale) {
    q = take_digit_run(q, end, w);
    if (q == nullptr) return nullptr;
    if (fraction == nullptr && q < end && *q == '.') {
        fraction = q + 1;
        q = take_digit_run(fraction, end, w);
        if (q == nullptr) return nullptr;
    }
    if (w > kLargestExactInteger) return nullptr;
    scale = fraction == nullptr ? 0 : q - fraction;
    return q;
}

// The digits of a decimal with at least eight bytes from p to end, the point anywhere among them
// ("12.345678", "1234", "0.5", ".25", "1005.123000", "0.001234567890123"), as the integer w
// they spell and the count of digits after the point. The run before the point and the run
// after it are each found in one word. Up to eight digits in all are joined in one word and
// converted once; nine to fourteen are converted apiece and joined by one multiplication; a run
// of eight or more goes on from where its first word ended, eight digits a step, rather than
// starting the number again. Returns where the digits stop, or nullptr for no digit or for
// digits whose integer passes 2^53.
[[gnu::always_inline]] inline const char* take_decimal_digits(const char* p, const char* const end,
                                                              std::uint64_t& w,
                                                              std::ptrdiff_t& scale) {
    const std::uint64_t before = load_u64(p) ^ ('0' * kEachByte);
    const std::uint64_t before_stops = non_digit_bytes(before);
    if (before_stops == 0) [[unlikely]] {  // eight digits or more before any point
        // Copies, whose addresses the call takes, so that w and scale stay in registers.
        std::uint64_t long_w = eight_digits_value(before);
        std::ptrdiff_t long_scale = 0;
        const char* const q = take_rest_of_digits(p + 8, end, long_w, nullptr, long_scale);
        w = long_w;
        scale = long_scale;
        return q;
    }
    const int integer_digits = std::countr_zero(before_stops) / 8;
    // The run moved to the top of the word; the bytes below it read as leading zeros.
    std::uint64_t digits = integer_digits == 0 ? 0 : before << (64 - 8 * integer_digits);
    const char* const stop = p + integer_digits;
    if (((before >> (8 * integer_digits)) & 0xFF) != ('.' ^ '0')) {  // no point
        if (integer_digits == 0) return nullptr;
        w = eight_digits_value(digits);
        scale = 0;
        return stop;
    }
    // With sixteen bytes left, the word after the point lies within them: no test of where it ends.
    const std::uint64_t after =
        end - p >= 16 ? load_u64(stop + 1) ^ ('0' * kEachByte) : digit_word(stop + 1, end);
    const std::uint64_t after_stops = non_digit_bytes(after);
    if (after_stops == 0) [[unlikely]] {  // eight digits or more after the point
        std::uint64_t long_w =
            eight_digits_value(digits) * kPowersOfTen[8] + eight_digits_value(after);
        std::ptrdiff_t long_scale = 0;
        const char* const q = take_rest_of_digits(stop + 9, end, long_w, stop + 1, long_scale);
        w = long_w;
        scale = long_scale;
        return q;
    }
    const int fraction_digits = std::countr_zero(after_stops) / 8;
    if (integer_digits + fraction_digits <= 8) {
        if (integer_digits + fraction_digits == 0) return nullptr;  // a point alone
        if (fraction_digits != 0)
            digits = (digits >> (8 * fraction_digits)) | (after << (64 - 8 * fraction_digits));
        w = eight_digits_value(digits);
    } else {  // 9 to 14 digits (each run at most seven), below 10^14
        w = eight_digits_value(digits) * kPowersOfTen[fraction_digits] +
            eight_digits_value(after << (64 - 8 * fraction_digits));
    }
    scale = fraction_digits;
    return stop + 1 + fraction_digits;
}

// The common case in one pass: digits with at most one point and an optional short exponent,
// whose significant digits form an integer w of at most 2^53 and whose decimal exponent q lies
// within [-22, 22]. Then w and 10^|q| are exact doubles, and one multiplication or division
// rounds the exact value correctly. Reads from p as far as such a number goes, sets `value` and
// returns where the number ends, leaving the rest to the caller; anything else (including text
// that is not a number) gives nullptr and is left to the general path. Inlined into both
// callers: a call per number costs the GSAS reader, whose every field comes here, a tenth of its
// time.
[[gnu::always_inline]] inline const char* parse_short_decimal(const char* p, const char* const end,
                                                              double& value) {
    std::uint64_t w = 0;
    std::ptrdiff_t scale = 0;  // digits after the point
    if (end - p >= 8) {
        p = take_decimal_digits(p, end, w, scale);
        if (p == nullptr) return nullptr;
    } else {  // fewer than eight bytes: at most seven digits, whose integer is exact
        const char* const start = p;
        p = take_digits(p, end, w);
        bool seen_digit = p != start;
        if (p < end && *p == '.') {
            const char* const fraction = ++p;
            p = take_digits(p, end, w);
            scale = p - fraction;
            seen_digit = seen_digit || p != fraction;
        }
        if (!seen_digit) return nullptr;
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
    // w is at most 2^53 here: converted as signed, without the test of the top bit.
    const double significand = static_cast<double>(static_cast<std::int64_t>(w));
    value = q >= 0 ? significand * kExactPowersOfTen[q] : significand / kExactPowersOfTen[-q];
    return p;
}

}  // namespace detail

[[gnu::always_inline]] inline std::optional<PlainDecimal> parse_plain_decimal(const char* p,
                                                                              const char* end) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    double value = 0;
    const char* const stop = detail::parse_short_decimal(p, end, value);
    if (stop == nullptr) return std::nullopt;
    return PlainDecimal{negative ? -value : value, stop};
}

}  // namespace difrak
