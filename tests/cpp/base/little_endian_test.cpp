/*
 * Checks that the load functions read their bytes least significant first from any address, and
 * that the float loads take a value from its bit pattern.
 */
#include "base/little_endian.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace difrak {
namespace {

TEST(LittleEndian, LoadsEachWidthAtAnyOffset) {
    // One byte of padding, so that every load but the first is unaligned.
    const std::string bytes("\xAA\x01\x02\x03\x04\x05\x06\x07\x08", 9);
    // The first byte read, 01, becomes the low byte of the result.
    EXPECT_EQ(load_u16(bytes.data() + 1), 0x0201u);
    EXPECT_EQ(load_u32(bytes.data() + 1), 0x04030201u);
    EXPECT_EQ(load_u64(bytes.data() + 1), 0x0807060504030201ull);
    // Reading from offset 0 makes the padding byte the low byte.
    EXPECT_EQ(load_u16(bytes.data()), 0x01AAu);
    EXPECT_EQ(load_u32(std::string("\xFF\xFF\xFF\xFF", 4).data()), 0xFFFFFFFFu);
}

TEST(LittleEndian, LoadsFloatsByTheirBits) {
    EXPECT_EQ(load_f32(std::string("\x00\x00\x80\x3F", 4).data()), 1.0f);
    EXPECT_EQ(load_f32(std::string("\x00\x00\x20\xC1", 4).data()), -10.0f);
    EXPECT_EQ(load_f64(std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8).data()), 1.0);
    EXPECT_EQ(load_f64(std::string("\x7B\x14\xAE\x47\xE1\x7A\x94\x3F", 8).data()), 0.02);
    // NaN never compares equal to anything, so it is checked with isnan instead.
    EXPECT_TRUE(std::isnan(load_f32(std::string("\x00\x00\xC0\x7F", 4).data())));
}

}  // namespace
}  // namespace difrak
