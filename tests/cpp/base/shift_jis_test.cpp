#include "base/shift_jis.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace difrak {
namespace {

TEST(ShiftJis, DecodesToUtf8AndReplacesWhatItCannot) {
    const struct {
        std::string_view bytes;
        std::string_view text;
    } cases[] = {
        {"", ""},
        {"plain ASCII|text", "plain ASCII|text"},
        // 検出器 (two-byte kanji), ー (U+30FC), ｱ (one-byte half-width katakana)
        {"\x8C\x9F\x8F\x6F\x8A\xED\x81\x5B\xB1", "\xE6\xA4\x9C\xE5\x87\xBA\xE5\x99\xA8\xE3\x83\xBC\xEF\xBD\xB1"},
        // β in the Greek row
        {"K\x83\xC0", "K\xCE\xB2"},
        // A lead byte before a byte that cannot follow it: one U+FFFD, the next byte kept.
        {"a\x81\x20z", "a\xEF\xBF\xBD z"},
        // A lead byte at the very end, and bytes that start nothing.
        {"end\x83", "end\xEF\xBF\xBD"},
        {"\xFF\xFDx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
    };
    for (const auto& c : cases) EXPECT_EQ(shift_jis_to_utf8(c.bytes), c.text) << c.bytes;
}

TEST(ShiftJis, LongTextCrossesTheConversionChunks) {
    std::string bytes, text;
    for (int i = 0; i < 2000; ++i) {
        bytes += "\x8C\x9F|";
        text += "\xE6\xA4\x9C|";
    }
    EXPECT_EQ(shift_jis_to_utf8(bytes), text);
}

}  // namespace
}  // namespace difrak
