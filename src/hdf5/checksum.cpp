/*
 * Computes the lookup3 hash of a byte span, and checks a block's trailing 4-byte checksum with it.
 * lookup3 mixes 12 bytes at a time into three 32-bit words. It then adds the last 1 to 12 bytes
 * and runs a final mix. checksum_holds hashes all but the last 4 bytes and compares the result
 * with those 4 bytes read little-endian.
 */
#include "hdf5/checksum.hpp"

namespace difrak::hdf5 {

namespace {

// k must lie in 1..31, since k = 0 would shift by 32 and that is undefined; every call here uses 4
// to 25.
constexpr std::uint32_t rotate(std::uint32_t x, int k) { return x << k | x >> (32 - k); }

// Reads n bytes (at most 4) little-endian, from the last down, so any missing high bytes stay
// zero: bytes 01 02 give 0x0201.
std::uint32_t word(const unsigned char* p, std::size_t n) {
    std::uint32_t value = 0;
    for (std::size_t i = n; i-- > 0;) value = value << 8 | p[i];
    return value;
}

}  // namespace

std::uint32_t lookup3(std::span<const unsigned char> bytes) {
    std::size_t length = bytes.size();
    std::uint32_t a = 0xDEADBEEF + static_cast<std::uint32_t>(length);
    std::uint32_t b = a, c = a;
    const unsigned char* p = bytes.data();
    // The loop runs while more than 12 bytes remain, so a last full group of 12 goes to the final
    // mix below.
    while (length > 12) {
        a += word(p, 4);
        b += word(p + 4, 4);
        c += word(p + 8, 4);
        a -= c; a ^= rotate(c, 4);  c += b;
        b -= a; b ^= rotate(a, 6);  a += c;
        c -= b; c ^= rotate(b, 8);  b += a;
        a -= c; a ^= rotate(c, 16); c += b;
        b -= a; b ^= rotate(a, 19); a += c;
        c -= b; c ^= rotate(b, 4);  b += a;
        length -= 12;
        p += 12;
    }
    // Only an empty input reaches here with length 0, since the loop leaves 1 to 12 bytes for
    // anything longer.
    if (length == 0) return c;
    // The last 1 to 12 bytes, the missing ones as zeros.
    a += word(p, length < 4 ? length : 4);
    if (length > 4) b += word(p + 4, length < 8 ? length - 4 : 4);
    if (length > 8) c += word(p + 8, length - 8);
    c ^= b; c -= rotate(b, 14);
    a ^= c; a -= rotate(c, 11);
    b ^= a; b -= rotate(a, 25);
    c ^= b; c -= rotate(b, 16);
    a ^= c; a -= rotate(c, 4);
    b ^= a; b -= rotate(a, 14);
    c ^= b; c -= rotate(b, 24);
    return c;
}

bool checksum_holds(std::span<const unsigned char> block) {
    // A block too short to hold a checksum never matches.
    if (block.size() < 4) return false;
    const auto body = block.first(block.size() - 4);
    return lookup3(body) == word(block.data() + body.size(), 4);
}

}  // namespace difrak::hdf5
