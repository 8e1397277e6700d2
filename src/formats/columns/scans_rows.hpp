#pragma once
// Short rows of column text, many in one pass: the byte classes (number bytes, points, minus
// signs, separators) found for a block of 64 bytes at once, and every row that lies whole in the
// block taken from the same classes. Rows like
//
//   "5.00100 13640.704\n"   -> x 5.001, y 13640.704
//   "10,0.25,-3\r\n" (csv)  -> x 10, y 0.25, e -3
//
// Taken only where the row rule (rows.hpp) gives the same values: two or three fields, each an
// optional minus and at most eight digits with at most one point, between spaces, tabs (or
// commas); the line may end in a carriage return. The digits make an exact integer w and the
// value, w divided once by an exact power of ten, is correctly rounded, as parse_number rounds.
// Every byte of a row taken is ASCII.
//
// Where a row's fields stand (its classes from its first byte) decides how it reads, so the
// reading worked out for one row serves every later row of the same shape: most rows of a file
// are, and then a row costs its classes' compare, two loads a field and the digits' conversion.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/little_endian.hpp"
#include "base/plain_decimal.hpp"

namespace difrak::scans {

// The bytes of a block of classes.
inline constexpr std::size_t kBlockBytes = 64;
// The bytes from a block's start that must be readable (the block, and the eight bytes after a
// point in it), and before it: the eight bytes before a field's point, or its end, are loaded for
// the digits of its integer.
inline constexpr std::size_t kShortRowReach = kBlockBytes + 8;
inline constexpr std::size_t kShortRowBefore = 8;

namespace detail {

// One bit a byte of the block, the first byte in the lowest bit.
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
    for (unsigned i = 0; i < kBlockBytes; ++i) {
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
// The classes of 16 bytes, four masks of 16 bits.
template <bool CommasSeparate>
[[gnu::always_inline]] inline void quarter_masks(const char* p, unsigned (&masks)[4]) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // '0'..'9' moved to the lowest signed bytes, -128..-119: one compare finds them.
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(b, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                                         _mm_set1_epi8(static_cast<char>(0x80 + 10)));
    const __m128i point = _mm_cmpeq_epi8(b, _mm_set1_epi8('.'));
    const __m128i minus = _mm_cmpeq_epi8(b, _mm_set1_epi8('-'));
    const __m128i number = _mm_or_si128(digit, _mm_or_si128(point, minus));
    // A tab (0x09) and a carriage return (0x0D) are the two bytes that are 0x09 without bit 2.
    const __m128i tab_or_return = _mm_cmpeq_epi8(_mm_and_si128(b, _mm_set1_epi8(~0x04)),
                                                 _mm_set1_epi8('\t'));
    __m128i space = _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(' ')), tab_or_return);
    if constexpr (CommasSeparate) space = _mm_or_si128(space, _mm_cmpeq_epi8(b, _mm_set1_epi8(',')));
    masks[0] = static_cast<unsigned>(_mm_movemask_epi8(number));
    masks[1] = static_cast<unsigned>(_mm_movemask_epi8(point));
    masks[2] = static_cast<unsigned>(_mm_movemask_epi8(minus));
    masks[3] = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(number, space)));
}

template <bool CommasSeparate>
[[gnu::always_inline]] inline RowMasks row_masks(const char* p) {
    unsigned q[4][4];
    for (int i = 0; i < 4; ++i) quarter_masks<CommasSeparate>(p + 16 * i, q[i]);
    const auto join = [&](int k) {
        return std::uint64_t{q[0][k]} | std::uint64_t{q[1][k]} << 16 |
               std::uint64_t{q[2][k]} << 32 | std::uint64_t{q[3][k]} << 48;
    };
    return {join(0), join(1), join(2), join(3)};
}
#else
template <bool CommasSeparate>
inline RowMasks row_masks(const char* p) {
    return row_masks_bytewise<CommasSeparate>(p);
}
#endif

// The bytes of a word from the top down to its n-th byte from the top: kTopBytes[2] keeps two.
inline constexpr std::uint64_t kTopBytes[] = {
    0, 0xFF00000000000000, 0xFFFF000000000000, 0xFFFFFF0000000000, 0xFFFFFFFF00000000,
    0xFFFFFFFFFF000000, 0xFFFFFFFFFFFF0000, 0xFFFFFFFFFFFFFF00, 0xFFFFFFFFFFFFFFFF};
// The lowest n bytes of a word.
inline constexpr std::uint64_t kLowBytes[] = {
    0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF,
    0xFFFFFFFFFFFFFFFF};
// 10^f and -10^(f - 9): a negative field's value is w over a negative power, which rounds as
// w over the positive one and gives -0 for w = 0, as negating after would.
inline constexpr double kSignedPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                                1e6,  1e7,  1e8,  -1e0, -1e1, -1e2,
                                                -1e3, -1e4, -1e5, -1e6, -1e7, -1e8};

// How the rows of one shape read: the classes of their bytes from their first (no row has all
// of `number`: a fresh plan matches none), and for each field the words its digits come from.
struct RowPlan {
    struct Field {
        std::ptrdiff_t integer_at = 0;   // the eight bytes before its point (or end), from the row
        std::ptrdiff_t fraction_at = 0;  // the eight after its point
        std::uint64_t integer_mask = 0;  // its integer's digits in the first word
        std::uint64_t fraction_mask = 0; // its fraction's in the second
        std::uint64_t zeros = 0;         // '0' in each byte of a digit
        unsigned turn = 0;               // bits the digits are rotated by to end at the top
    };
    std::uint64_t number = ~std::uint64_t{0}, point = 0, minus = 0;
    unsigned fields = 0;  // 2 or 3
    Field field[3];
    double divisor[3] = {1, 1, 1};
};

// The plan of a row whose line (of no byte outside the row class) has these classes from its
// first byte; false for a line that is not a short row.
[[gnu::noinline]] inline bool plan_row(std::uint64_t number, std::uint64_t point,
                                       std::uint64_t minus, RowPlan& plan) {
    plan.number = ~std::uint64_t{0};  // matches no row until the plan is whole
    const std::uint64_t first = number & ~(number << 1);  // where the fields start
    // A minus only where a field starts.
    if ((minus & ~first) != 0) return false;
    const std::uint64_t second = first & (first - 1);
    const std::uint64_t third = second & (second - 1);
    if (second == 0 || (third & (third - 1)) != 0) return false;  // one field, or four and more
    const unsigned fields = third != 0 ? 3 : 2;
    std::uint64_t starts = first;
    for (unsigned k = 0; k < fields; ++k, starts &= starts - 1) {
        const auto s = static_cast<unsigned>(std::countr_zero(starts));
        const auto length = static_cast<unsigned>(std::countr_one(number >> s));  // below 64
        const std::uint64_t points = (point >> s) & ((std::uint64_t{1} << length) - 1);
        if ((points & (points - 1)) != 0) return false;  // a second point
        const unsigned negative = static_cast<unsigned>(minus >> s) & 1;
        // The point from s, or the field's end.
        const unsigned at = points != 0 ? static_cast<unsigned>(std::countr_zero(points)) : length;
        const unsigned integer_digits = at - negative;
        const unsigned fraction_digits = points != 0 ? length - at - 1 : 0;
        if (integer_digits + fraction_digits - 1 >= 8) return false;  // none, or more than eight
        RowPlan::Field& field = plan.field[k];
        field.integer_at = static_cast<std::ptrdiff_t>(s + at) - 8;
        // Nothing is taken from the second word without a point: the first serves again.
        field.fraction_at = points != 0 ? static_cast<std::ptrdiff_t>(s + at + 1) : field.integer_at;
        field.integer_mask = kTopBytes[integer_digits];
        field.fraction_mask = kLowBytes[fraction_digits];
        field.zeros = ('0' * difrak::detail::kEachByte) & (field.integer_mask | field.fraction_mask);
        field.turn = 8 * fraction_digits;
        plan.divisor[k] = kSignedPowersOfTen[fraction_digits + 9 * negative];
    }
    plan.number = number;
    plan.point = point;
    plan.minus = minus;
    plan.fields = fields;
    return true;
}

// The digit values of a field of a row at p as eight_digits_value takes them, the last digit in
// the top byte and zeros below the first: the integer's digits at the top of the word before the
// point and the fraction's at the bottom of the word after it, which never share a byte, turned
// so that the fraction's end at the top.
[[gnu::always_inline]] inline std::uint64_t field_digits(const char* p, const RowPlan::Field& f) {
    const std::uint64_t word =
        ((load_u64(p + f.integer_at) & f.integer_mask) | (load_u64(p + f.fraction_at) & f.fraction_mask)) ^
        f.zeros;
    return std::rotr(word, static_cast<int>(f.turn));
}

// The value of a field's digits: below 10^8, exact as a double, as is the divisor; one division
// rounds.
inline double value_of(std::uint64_t digits, double divisor) {
    return static_cast<double>(static_cast<std::int64_t>(difrak::detail::eight_digits_value(digits))) /
           divisor;
}

// Two fields' values, a field at a time.
inline void two_values_scalar(std::uint64_t a, std::uint64_t b, const double* divisors,
                              double& first, double& second) {
    first = value_of(a, divisors[0]);
    second = value_of(b, divisors[1]);
}

#if defined(__SSE2__)
// The same for both fields at once: the 16 digits widened to 16 bits, then pairs, fours and
// eights joined by multiply-adds (99, 9999 and 99999999 fit their lanes), converted and divided
// as two doubles.
[[gnu::always_inline]] inline __m128d two_values(std::uint64_t a, std::uint64_t b,
                                                 const double* divisors) {
    const __m128i digits = _mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a));
    const __m128i zero = _mm_setzero_si128();
    const __m128i tens = _mm_set1_epi32(0x0001000A);  // 10, 1 in each pair of 16-bit lanes
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100, 1
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));  // 10000, 1
    return _mm_div_pd(_mm_cvtepi32_pd(eights), _mm_loadu_pd(divisors));
}

inline void two_values_vector(std::uint64_t a, std::uint64_t b, const double* divisors,
                              double& first, double& second) {
    const __m128d values = two_values(a, b, divisors);
    _mm_storel_pd(&first, values);
    _mm_storeh_pd(&second, values);
}
#endif

// Appends a run of values kept aside.
inline void append(std::vector<double>& column, const double* values, std::size_t count) {
    column.insert(column.end(), values, values + count);
}

}  // namespace detail

// Takes the short rows from the start of text on into x, y and e (e for the rows of three
// fields), as many as follow each other, moves text past them and returns how many. A block
// starts only where kShortRowReach bytes of text are left, so the rows after the last block are
// left to the row rule; nothing is taken when fewer than kShortRowBefore bytes are readable
// before text, from begin on.
template <bool CommasSeparate>
std::size_t take_short_rows(const char* begin, std::string_view& text, std::vector<double>& x,
                            std::vector<double>& y, std::vector<double>& e) {
    const char* p = text.data();
    if (text.size() < kShortRowReach || p - begin < static_cast<std::ptrdiff_t>(kShortRowBefore))
        return 0;
    const char* const end = p + text.size();
    const char* const last_block = end - kShortRowReach;
    // Rows are kept aside and appended a run at a time: no check of a column's room per row.
    constexpr std::size_t kRun = 256;
    double xs[kRun], ys[kRun], es[kRun];
    // The plans of the last three shapes, the latest first: rows of a file often go between a
    // few (intensities of five, four and three digits).
    detail::RowPlan plans[3];
    detail::RowPlan* latest[3] = {&plans[0], &plans[1], &plans[2]};
    const char* block = p;
    detail::RowMasks masks = detail::row_masks<CommasSeparate>(block);
    std::size_t taken = 0;
    unsigned last_length = 0;  // of the last row's line, line feed included
    bool more = true;
    while (more) {
        std::size_t n = 0, with_e = 0;
        while (n < kRun) {
            auto at = static_cast<unsigned>(p - block);
            // A new block where a row as long as the last would not end within this one.
            if (at + last_length > kBlockBytes) {
                if (p <= last_block) {
                    block = p;
                    masks = detail::row_masks<CommasSeparate>(block);
                    at = 0;
                } else if (at >= kBlockBytes) {
                    more = false;
                    break;
                }
            }
            // The line goes up to the first byte of no row class, which must be its line feed:
            // not a letter, a '+', a '#', another control, or a byte of a multi-byte character.
            // Within the block; one that may go on past it is looked at again from a block of
            // its own.
            const auto length = static_cast<unsigned>(
                std::countr_zero(~(masks.row >> at) | (std::uint64_t{1} << 63)));
            if (p[length] != '\n') {
                if (at == 0 || at + length < kBlockBytes - 1 || p > last_block) {
                    more = false;
                    break;
                }
                block = p;
                masks = detail::row_masks<CommasSeparate>(block);
                continue;
            }
            const std::uint64_t line = (std::uint64_t{1} << length) - 1;
            const std::uint64_t number = (masks.number >> at) & line;
            const std::uint64_t point = (masks.point >> at) & line;
            const std::uint64_t minus = (masks.minus >> at) & line;
            const auto fits = [&](const detail::RowPlan* candidate) {
                return number == candidate->number && point == candidate->point &&
                       minus == candidate->minus;
            };
            if (!fits(latest[0])) {
                if (fits(latest[1])) {
                    std::swap(latest[0], latest[1]);
                } else {
                    // The third, or the shape that was used longest ago planned anew in its place.
                    detail::RowPlan* const third = latest[2];
                    if (!fits(third) && !detail::plan_row(number, point, minus, *third)) {
                        more = false;
                        break;
                    }
                    latest[2] = latest[1];
                    latest[1] = latest[0];
                    latest[0] = third;
                }
            }
            const detail::RowPlan* const plan = latest[0];
            const std::uint64_t first = detail::field_digits(p, plan->field[0]);
            const std::uint64_t second = detail::field_digits(p, plan->field[1]);
#if defined(__SSE2__)
            detail::two_values_vector(first, second, plan->divisor, xs[n], ys[n]);
#else
            detail::two_values_scalar(first, second, plan->divisor, xs[n], ys[n]);
#endif
            if (plan->fields == 3) {
                es[with_e++] =
                    detail::value_of(detail::field_digits(p, plan->field[2]), plan->divisor[2]);
            }
            ++n;
            last_length = length + 1;
            p += last_length;
        }
        if (taken == 0 && n == kRun) {
            // The columns sized once for the rest of the text at the rate of this run (10% over,
            // never past four bytes a row), instead of regrown.
            const auto consumed = static_cast<double>(p - text.data());
            const auto rest = static_cast<std::size_t>(end - p);
            const auto at_rate = static_cast<std::size_t>(static_cast<double>(rest) / consumed *
                                                          static_cast<double>(kRun) * 1.1);
            const std::size_t estimate = std::min(rest / 4 + 1, at_rate + kRun) + n;
            if (x.capacity() - x.size() < estimate) x.reserve(x.size() + estimate);
            if (y.capacity() - y.size() < estimate) y.reserve(y.size() + estimate);
            if (with_e == n && e.capacity() - e.size() < estimate) e.reserve(e.size() + estimate);
        }
        detail::append(x, xs, n);
        detail::append(y, ys, n);
        detail::append(e, es, with_e);
        taken += n;
    }
    text.remove_prefix(static_cast<std::size_t>(p - text.data()));
    return taken;
}

}  // namespace difrak::scans
