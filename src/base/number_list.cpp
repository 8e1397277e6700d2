#include "base/number_list.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/text.hpp"

namespace difrak {

// Eight bytes at a time: a byte starts a field when it is no separator and the byte before it
// is one.
std::size_t count_ascii_fields(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    constexpr std::uint64_t kLow = ~kHigh;
    // The high bit of each byte that is ' ' or '\t'..'\r'; exact per byte, no carries between bytes.
    const auto separators = [](std::uint64_t w) {
        const std::uint64_t x = w ^ (kOnes * 0x20);
        const std::uint64_t space = ~(((x & kLow) + kLow) | x) & kHigh;
        const std::uint64_t t = w & kLow;
        const std::uint64_t control = (t + kOnes * (0x80 - 9)) & ~(t + kOnes * (0x80 - 14)) & ~w & kHigh;
        return space | control;
    };
    std::size_t count = 0;
    std::uint64_t before = 0x80;  // the start of the text counts as a separator
    const auto add = [&](std::uint64_t w) {
        const std::uint64_t s = separators(w);
        const std::uint64_t starts = ~s & kHigh & ((s << 8) | before);
        count += static_cast<std::size_t>(((starts >> 7) * kOnes) >> 56);  // sums the bytes' 0 and 1
        before = s >> 56;
    };
    const char* p = text.data();
    const char* const end = p + text.size();
    for (; end - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        add(w);
    }
    if (p < end) {
        std::uint64_t w = kOnes * 0x20;  // padded with spaces
        std::memcpy(&w, p, static_cast<std::size_t>(end - p));
        add(w);
    }
    return count;
}

void reserve_for_numbers(std::string_view text, std::vector<double>& out) {
    if (text.size() < 4096) return;
    const std::size_t needed = out.size() + count_ascii_fields(text);
    if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
}

// A field of a sign and up to 18 digits is an integer below 2^63, which converts to the correctly
// rounded double directly.
std::size_t append_numbers(std::string_view text, std::vector<double>& out) {
    std::size_t not_numbers = 0;
    const auto& classes = detail::kSpaceClass;  // 1: ASCII white space, 2: may start Unicode white space
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (classes[c] == 1) {
            ++p;
            continue;
        }
        if (classes[c] == 2) {
            if (const std::size_t n = whitespace_length(p, end); n != 0) {
                p += n;
                continue;
            }
        }
        const char* q = p;
        const bool negative = *q == '-';
        if (*q == '-' || *q == '+') ++q;
        const char* const digits = q;
        std::uint64_t value = 0;  // wraps for long runs, which are not taken below
        for (unsigned d; q < end && (d = static_cast<unsigned char>(*q) - unsigned{'0'}) <= 9; ++q)
            value = value * 10 + d;
        const auto count = static_cast<std::size_t>(q - digits);
        if (count != 0 && count <= 18 && (q == end || classes[static_cast<unsigned char>(*q)] == 1)) {
            const double magnitude = static_cast<double>(value);
            out.push_back(negative ? -magnitude : magnitude);
            p = q;
            continue;
        }
        while (q < end) {
            if (classes[static_cast<unsigned char>(*q)] != 0 && whitespace_length(q, end) != 0) break;
            ++q;
        }
        if (auto number = parse_number({p, static_cast<std::size_t>(q - p)}))
            out.push_back(*number);
        else
            ++not_numbers;
        p = q;
    }
    return not_numbers;
}

}  // namespace difrak
