#pragma once
// The short row of column text in one pass over a window of 32 bytes: byte classes found for the
// whole window at once (separators, number bytes, the line feed), then each field's digits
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

// The bytes from a row's start that must be readable: its line within the window, and the eight
// bytes each run of a field's digits is loaded with.
inline constexpr std::size_t kShortRowReach = 48;

namespace detail {

// One bit a byte of the window, the first byte in the lowest bit.
struct RowMasks {
    std::uint64_t number;    // '+' to '9' (signs, point, slash and digits; comma where it does not separate)
    std::uint64_t nondigit;  // the number bytes that are no digits
    std::uint64_t row;       // number bytes and separators: space, tab, carriage return (and comma)
};

#if defined(__SSE2__)
template <bool CommasSeparate>
[[gnu::always_inline]] inline void half_masks(const char* p, int& number, int& nondigit, int& row) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compares: bytes from 0x80 up are negative, in no class.
    __m128i num = _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8('+' - 1)),
                                _mm_cmplt_epi8(b, _mm_set1_epi8('9' + 1)));
    __m128i non = _mm_and_si128(num, _mm_cmplt_epi8(b, _mm_set1_epi8('0')));
    __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(' ')),
                                              _mm_cmpeq_epi8(b, _mm_set1_epi8('\t'))),
                                 _mm_cmpeq_epi8(b, _mm_set1_epi8('\r')));
    if constexpr (CommasSeparate) {
        const __m128i comma = _mm_cmpeq_epi8(b, _mm_set1_epi8(','));
        space = _mm_or_si128(space, comma);
        num = _mm_andnot_si128(comma, num);
        non = _mm_andnot_si128(comma, non);
    }
    number = _mm_movemask_epi8(num);
    nondigit = _mm_movemask_epi8(non);
    row = _mm_movemask_epi8(_mm_or_si128(num, space));
}

template <bool CommasSeparate>
[[gnu::always_inline]] inline RowMasks row_masks(const char* p) {
    int number[2], nondigit[2], row[2];
    half_masks<CommasSeparate>(p, number[0], nondigit[0], row[0]);
    half_masks<CommasSeparate>(p + 16, number[1], nondigit[1], row[1]);
    const auto join = [](const int* halves) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(halves[0]) |
                                          static_cast<std::uint32_t>(halves[1]) << 16);
    };
    return {join(number), join(nondigit), join(row)};
}
#else
// The same classes a byte at a time, where there are no 16-byte compares.
template <bool CommasSeparate>
inline RowMasks row_masks(const char* p) {
    RowMasks masks{0, 0, 0};
    for (unsigned i = 0; i < 32; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (c == ' ' || c == '\t' || c == '\r' || (CommasSeparate && c == ',')) {
            masks.row |= bit;
        } else if (c >= '+' && c <= '9') {
            masks.number |= bit;
            masks.row |= bit;
            if (c < '0') masks.nondigit |= bit;
        }
    }
    return masks;
}
#endif

// The value of the field [s, e) of the row at p, whose bytes are all number bytes: an optional
// minus, then at most eight digits with at most one point among or around them. False for
// anything else.
[[gnu::always_inline]] inline bool short_field_value(const char* p, unsigned s, unsigned e,
                                                     std::uint64_t nondigit, double& value) {
    using difrak::detail::eight_digits_value;
    using difrak::detail::kEachByte;
    const bool negative = p[s] == '-';
    s += negative ? 1 : 0;
    const unsigned length = e - s;
    const std::uint64_t others = (nondigit >> s) & ((std::uint64_t{1} << length) - 1);
    unsigned integer_digits = length;
    unsigned fraction_digits = 0;
    if (others != 0) {
        // One byte that is no digit, and it the point.
        if ((others & (others - 1)) != 0) return false;
        integer_digits = static_cast<unsigned>(std::countr_zero(others));
        if (p[s + integer_digits] != '.') return false;
        fraction_digits = length - integer_digits - 1;
    }
    if (integer_digits + fraction_digits - 1 >= 8) return false;  // none, or more than eight
    // Each run moved to the top of its word, in two shifts as a run may be empty; the bytes below
    // the integer run read as leading zeros, and the fraction's run goes above it.
    const unsigned integer_shift = 4 * (8 - integer_digits);
    const unsigned fraction_shift = 4 * (8 - fraction_digits);
    const std::uint64_t before = load_u64(p + s) ^ ('0' * kEachByte);
    const std::uint64_t after = load_u64(p + s + integer_digits + 1) ^ ('0' * kEachByte);
    const std::uint64_t integer = (before << integer_shift) << integer_shift;
    const std::uint64_t fraction = (after << fraction_shift) << fraction_shift;
    const std::uint64_t w = eight_digits_value(
        ((integer >> (4 * fraction_digits)) >> (4 * fraction_digits)) | fraction);
    // w is below 10^8: exact as a double, as is the power of ten; one division rounds.
    value = static_cast<double>(static_cast<std::int64_t>(w)) /
            difrak::detail::kExactPowersOfTen[fraction_digits];
    if (negative) value = -value;
    return true;
}

}  // namespace detail

// Takes the short row at p, whose line ends at a line feed within the next 33 bytes, and returns
// the bytes its line takes, line feed included; 0 with nothing taken for any other line, or
// where fewer than kShortRowReach bytes are left before end.
template <bool CommasSeparate>
[[gnu::always_inline]] inline std::size_t take_short_row(const char* p, const char* end,
                                                         std::vector<double>& x,
                                                         std::vector<double>& y,
                                                         std::vector<double>& e) {
    if (end - p < static_cast<std::ptrdiff_t>(kShortRowReach)) return 0;
    const detail::RowMasks masks = detail::row_masks<CommasSeparate>(p);
    // The line goes up to the first byte of no row class, which must be its line feed: not a
    // letter, a '#', another control, or a byte of a multi-byte character.
    const auto length = static_cast<unsigned>(std::countr_zero(~masks.row));  // at most 32
    if (p[length] != '\n') return 0;
    const std::uint64_t number = masks.number & ((std::uint64_t{1} << length) - 1);
    const std::uint64_t first = number & ~(number << 1);  // where the fields start
    const std::uint64_t second = first & (first - 1);
    const std::uint64_t third = second & (second - 1);
    if (second == 0 || (third & (third - 1)) != 0) return 0;  // one field, or four and more
    // A field ends at the first byte after it that is no number byte (at the latest, the feed).
    const auto field = [&](std::uint64_t starts, double& value) {
        const auto s = static_cast<unsigned>(std::countr_zero(starts));
        const auto stop = s + static_cast<unsigned>(std::countr_zero(~(number >> s)));
        return detail::short_field_value(p, s, stop, masks.nondigit, value);
    };
    double values[3];
    if (!field(first, values[0]) || !field(second, values[1])) return 0;
    if (third != 0 && !field(third, values[2])) return 0;
    x.push_back(values[0]);
    y.push_back(values[1]);
    if (third != 0) e.push_back(values[2]);
    return length + 1;
}

}  // namespace difrak::scans
