#include "base/windows_1252.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace difrak {
namespace {

std::string decode(std::string_view bytes) {
    std::string out = "<";
    append_windows_1252(out, bytes);
    return out;
}

TEST(Windows1252, EveryByteBecomesOneCharacter) {
    const struct {
        std::string_view bytes;
        std::string_view utf8;
    } cases[] = {
        {"", "<"},
        {"plain ASCII 0-9", "<plain ASCII 0-9"},
        {"M\xFC" "ller", "<M\xC3\xBC" "ller"},
        {"\xA0\xFF", "<\xC2\xA0\xC3\xBF"},
        {"\x80", "<\xE2\x82\xAC"},          // euro sign
        {"\x92\x85", "<\xE2\x80\x99\xE2\x80\xA6"},
        {"\x8A\x9F", "<\xC5\xA0\xC5\xB8"},  // two-byte letters of the high block
        {"\x81\x8D\x8F\x90\x9D", "<\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {std::string_view("a\0b", 3), std::string_view("<a\0b", 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.utf8);
}

TEST(Windows1252, AllBytesGiveValidUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string out;
    append_windows_1252(out, all);
    EXPECT_TRUE(is_valid_utf8(out));
    // 128 ASCII bytes; 17 three-byte characters; 15 two-byte ones in 0x80..0x9F and 96 above.
    EXPECT_EQ(out.size(), 128u + 17u * 3u + 111u * 2u);
}

}  // namespace
}  // namespace difrak
