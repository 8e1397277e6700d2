#pragma once
// The short row of column text in one pass over a window of 32 bytes: byte classes found for the
// whole window at once (number bytes, points, minus signs, separators), then each field's digits
// converted eight at a time. Rows like
//
//   "5.00100 13640.704\n"   -> x 5.001, y 13640.704
//   "10,0.25,-3\r\n" (csv)  -> x 10, y 0.25, e -3
//
// Taken only where the row rule (rows.hpp) gives the same values: two or three fields, each an
// optional minus and at most eight digits with at most one point, between spaces, tabs (or
// commas); the line may end in a carriage return. The digits make an exact integer w and the
// value, w divided once by an exact power of ten, is correctly rounded, as parse_number rounds.
// Every byte of a row taken is ASCII.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/little_endian.hpp"
#include "base/plain_decimal.hpp"

namespace difrak::scans {

// The bytes from a row's start that must be readable after it (its line within the window, and
// the eight bytes after a point), and before it: the eight bytes before a field's point, or its
// end, are loaded for the digits of its integer.
inline constexpr std::size_t kShortRowReach = 48;
inline constexpr std::size_t kShortRowBefore = 8;

namespace detail {

// One bit a byte of the window, the first byte in the lowest bit.
struct RowMasks {
    std::uint64_t number;  // digits, points and minus signs
    std::uint64_t point;   // '.'
    std::uint64_t minus;   // '-'
    std::uint64_t row;     // number bytes and separators: space, tab, carriage return (and comma)
};

// The classes a byte at a time: where there are no 16-byte compares, and to test those by.
template <bool CommasSeparate>
inline RowMasks row_masks_bytewise(const char* p) {
    RowMasks masks{0, 0, 0, 0};
    for (unsigned i = 0; i < 32; ++i) {
        const char c = p[i];
        const std::uint64_t bit = std::uint64_t{1} << i;
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') masks.number |= bit;
        if (c == '.') masks.point |= bit;
        if (c == '-') masks.minus |= bit;
        if (c == ' ' || c == '\t' || c == '\r' || (CommasSeparate && c == ',')) masks.row |= bit;
    }
    masks.row |= masks.number;
    return masks;
}

#if defined(__SSE2__)
template <bool CommasSeparate>
[[gnu::always_inline]] inline void half_masks(const char* p, int (&masks)[4]) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compares: bytes from 0x80 up are negative, no digits.
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(b, _mm_set1_epi8('9' + 1)));
    const __m128i point = _mm_cmpeq_epi8(b, _mm_set1_epi8('.'));
    const __m128i minus = _mm_cmpeq_epi8(b, _mm_set1_epi8('-'));
    const __m128i number = _mm_or_si128(digit, _mm_or_si128(point, minus));
    __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(' ')),
                                              _mm_cmpeq_epi8(b, _mm_set1_epi8('\t'))),
                                 _mm_cmpeq_epi8(b, _mm_set1_epi8('\r')));
    if constexpr (CommasSeparate) space = _mm_or_si128(space, _mm_cmpeq_epi8(b, _mm_set1_epi8(',')));
    masks[0] = _mm_movemask_epi8(number);
    masks[1] = _mm_movemask_epi8(point);
    masks[2] = _mm_movemask_epi8(minus);
    masks[3] = _mm_movemask_epi8(_mm_or_si128(number, space));
}

template <bool CommasSeparate>
[[gnu::always_inline]] inline RowMasks row_masks(const char* p) {
    int low[4], high[4];
    half_masks<CommasSeparate>(p, low);
    half_masks<CommasSeparate>(p + 16, high);
    const auto join = [&](int i) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(low[i]) |
                                          static_cast<std::uint32_t>(high[i]) << 16);
    };
    return {join(0), join(1), join(2), join(3)};
}
#else
template <bool CommasSeparate>
inline RowMasks row_masks(const char* p) {
    return row_masks_bytewise<CommasSeparate>(p);
}
#endif

// The place of the lowest set bit of a word that has one (std::countr_zero also tests for none).
inline unsigned lowest_bit(std::uint64_t word) {
    return static_cast<unsigned>(__builtin_ctzll(word));
}

// The bytes of a word from the top down to its n-th byte from the top: kTopBytes[2] keeps two.
inline constexpr std::uint64_t kTopBytes[] = {
    0, 0xFF00000000000000, 0xFFFF000000000000, 0xFFFFFF0000000000, 0xFFFFFFFF00000000,
    0xFFFFFFFFFF000000, 0xFFFFFFFFFFFF0000, 0xFFFFFFFFFFFFFF00, 0xFFFFFFFFFFFFFFFF};

}  // namespace detail

// Takes the short row at p, whose line ends at a line feed within the next 33 bytes, and returns
// the bytes its line takes, line feed included; 0 with nothing taken for any other line. Needs
// kShortRowBefore bytes readable before p and kShortRowReach from p on.
template <bool CommasSeparate>
[[gnu::always_inline]] inline std::size_t take_short_row_within(const char* p,
                                                                std::vector<double>& x,
                                                                std::vector<double>& y,
                                                                std::vector<double>& e) {
    using difrak::detail::eight_digits_value;
    using difrak::detail::kEachByte;
    const detail::RowMasks masks = detail::row_masks<CommasSeparate>(p);
    // The line goes up to the first byte of no row class, which must be its line feed: not a
    // letter, a '+', a '#', another control, or a byte of a multi-byte character.
    const auto length = detail::lowest_bit(~masks.row);  // at most 32
    if (p[length] != '\n') return 0;
    const std::uint64_t number = masks.number & ((std::uint64_t{1} << length) - 1);
    const std::uint64_t first = number & ~(number << 1);  // where the fields start
    // A minus only where a field starts.
    if ((masks.minus & number & ~first) != 0) return 0;
    const std::uint64_t second = first & (first - 1);
    const std::uint64_t third = second & (second - 1);
    if (second == 0 || (third & (third - 1)) != 0) return 0;  // one field, or four and more
    // The field that starts at the lowest bit of `starts`: an optional minus, at most eight
    // digits, at most one point.
    const auto field = [&](std::uint64_t starts, double& value) {
        const unsigned s = detail::lowest_bit(starts);
        const unsigned stop = s + detail::lowest_bit(~(number >> s));
        const std::uint64_t points = (masks.point >> s) | (std::uint64_t{1} << 48);
        const unsigned at = detail::lowest_bit(points);  // from s
        const unsigned length_of = stop - s;
        unsigned fraction_digits = 0, point = stop;
        if (at < length_of) {
            // A second point in the field.
            if (detail::lowest_bit(points & (points - 1)) < length_of)
                return false;
            point = s + at;
            fraction_digits = stop - point - 1;
        }
        const unsigned negative = static_cast<unsigned>(masks.minus >> s) & 1;
        if (point - s - negative + fraction_digits - 1 >= 8) return false;  // none, or more than eight
        // The integer's digits from the word that ends before the point (or the field's end),
        // the bytes below them cleared (leading zeros) and moved down under the fraction's, which
        // come from the word after the point; in two shifts each, as either run may be empty.
        const unsigned integer_digits = point - s - negative;
        const std::uint64_t integer =
            (load_u64(p + point - 8) ^ ('0' * kEachByte)) & detail::kTopBytes[integer_digits];
        const std::uint64_t fraction = load_u64(p + point + 1) ^ ('0' * kEachByte);
        const unsigned down = 4 * fraction_digits, up = 32 - down;
        const std::uint64_t w =
            eight_digits_value(((integer >> down) >> down) | ((fraction << up) << up));
        // w is below 10^8: exact as a double, as is the power of ten; one division rounds.
        value = static_cast<double>(static_cast<std::int64_t>(w)) /
                difrak::detail::kExactPowersOfTen[fraction_digits];
        if (negative != 0) value = -value;
        return true;
    };
    double values[3] = {0, 0, 0};
    if (!field(first, values[0]) || !field(second, values[1])) return 0;
    if (third != 0 && !field(third, values[2])) return 0;
    x.push_back(values[0]);
    y.push_back(values[1]);
    if (third != 0) e.push_back(values[2]);
    return length + 1;
}

// The same where [begin, end) is what may be read: 0 where fewer than kShortRowBefore bytes are
// left before p or kShortRowReach from p on.
template <bool CommasSeparate>
inline std::size_t take_short_row(const char* begin, const char* p, const char* end,
                                  std::vector<double>& x, std::vector<double>& y,
                                  std::vector<double>& e) {
    if (end - p < static_cast<std::ptrdiff_t>(kShortRowReach) ||
        p - begin < static_cast<std::ptrdiff_t>(kShortRowBefore))
        return 0;
    return take_short_row_within<CommasSeparate>(p, x, y, e);
}

}  // namespace difrak::scans
