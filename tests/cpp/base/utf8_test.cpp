#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace difrak {
namespace {

TEST(Utf8, ValidatesWellFormedSequencesOnly) {
    for (const std::string ok : {"", "abc", "\xC2\xA0", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                 "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF", "0123456789abcdef\xC3\xA9"})
        EXPECT_TRUE(is_valid_utf8(ok)) << ok;
    for (const std::string bad : {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80",
                                  "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xC3", "\xE2\x82",
                                  "0123456789abcdef\xFF", "\xB0" "C"})
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(Utf8, FindsTheFirstFaultAndItsLength) {
    struct Case {
        std::string bytes;
        std::size_t index, length;
    };
    const std::vector<Case> cases = {
        {"12345678\xFF", 8, 1},                // past the eight-byte fast path
        {"ab\xC0\x80", 2, 1},                  // a lead byte that is never valid
        {"\xE0\x9F\x80", 0, 1},                // overlong: the second byte is out of range
        {"\xED\xA0\x80", 0, 1},                // surrogate
        {"x\xE2\x82" "A", 1, 2},               // broken off after two bytes
        {"x\xF0\x9F\x98" "A", 1, 3},
        {"abc\xE2\x82", 3, 0},                 // the input ends inside a sequence
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xF0", 8, 0},
        {"\xC3\xA9 ok \xE2\x82\xAC \x80", 10, 1},
    };
    for (const auto& c : cases) {
        const auto fault = find_invalid_utf8(c.bytes);
        ASSERT_TRUE(fault.has_value()) << c.bytes;
        EXPECT_EQ(fault->index, c.index) << c.bytes;
        EXPECT_EQ(fault->length, c.length) << c.bytes;
    }
    EXPECT_FALSE(find_invalid_utf8("\xF0\x9F\x98\x80 and \xE2\x82\xAC").has_value());
}

TEST(Utf8, EncodesEachLengthAtItsLimits) {
    const std::vector<std::pair<char32_t, std::string>> cases = {
        {U'\0', std::string(1, '\0')}, {0x41, "A"},           {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},             {0x7FF, "\xDF\xBF"},   {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},       {0xFFFD, "\xEF\xBF\xBD"}, {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},  {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [code, bytes] : cases) {
        std::string out = "<";
        append_utf8(out, code);
        EXPECT_EQ(out, "<" + bytes) << static_cast<unsigned>(code);
        EXPECT_TRUE(is_valid_utf8(out)) << static_cast<unsigned>(code);
    }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidPrefix) {
    const std::string bad = "\uFFFD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"abc", "abc"},
        {"a\xFF" "b", "a" + bad + "b"},
        {"\xC3", bad},                        // cut short at the end
        {"\xC3(", bad + "("},                 // cut short by a byte that starts anew
        {"\xE2\x82", bad},                    // one replacement for the whole fragment
        {"\xED\xA0\x80", bad + bad + bad},    // a surrogate is three bad bytes
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},
        {"\xF0\x9F\x98\xE2\x82\xAC", bad + "\u20AC"},
        {"a\xFF" "b\xE2\x82" "c\xE2\x82", "a" + bad + "b" + bad + "c" + bad},
    };
    for (const auto& [bytes, text] : cases) {
        std::string out = "kept ";
        append_utf8_lossy(out, bytes);
        EXPECT_EQ(out, "kept " + text) << bytes;
        EXPECT_TRUE(is_valid_utf8(out)) << bytes;
    }
}

}  // namespace
}  // namespace difrak
