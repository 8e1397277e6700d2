#include "formats/columns/scans_rows.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "formats/columns/rows.hpp"

namespace difrak::scans {
namespace {

using V = std::vector<double>;

// The row placed after eight bytes of a previous line and followed by enough bytes to read from,
// as the rows of a file stand; what the short path takes from it.
struct Taken {
    std::size_t bytes = 0;
    V x, y, e;
};

Taken take(std::string_view row, bool commas, std::string_view after = "") {
    std::string text = "7 8 9 0\n" + std::string(row) + std::string(after);
    text.append(kShortRowReach, 'z');
    const char* const begin = text.data();
    Taken taken;
    taken.bytes = commas ? take_short_row<true>(begin, begin + 8, begin + text.size(), taken.x,
                                                taken.y, taken.e)
                         : take_short_row<false>(begin, begin + 8, begin + text.size(), taken.x,
                                                 taken.y, taken.e);
    return taken;
}

std::vector<std::uint64_t> bits(const V& values) {
    std::vector<std::uint64_t> out;
    for (const double v : values) out.push_back(std::bit_cast<std::uint64_t>(v));
    return out;
}

// What the row rule gives for the same line, which the short path must give bit for bit.
void expect_as_row_rule(std::string_view line, bool commas, const Taken& taken) {
    V x, y, e;
    parse_columns(line, commas, x, y, e);
    EXPECT_EQ(bits(taken.x), bits(x)) << line;
    EXPECT_EQ(bits(taken.y), bits(y)) << line;
    EXPECT_EQ(bits(taken.e), bits(e)) << line;
}

TEST(ShortRows, TakesRowsOfTwoOrThreePlainDecimals) {
    struct Case {
        const char* row;
        bool commas;
        V x, y, e;
    };
    const Case cases[] = {
        {"5.00100 13640.704\n", false, {5.001}, {13640.704}, {}},
        {"12.345678 1234.5678\n", false, {12.345678}, {1234.5678}, {}},
        {"10 167 12.6\n", false, {10}, {167}, {12.6}},
        {"  10\t167  \r\n", false, {10}, {167}, {}},
        {"-1.5 -0 .25\n", false, {-1.5}, {-0.0}, {0.25}},
        {"5. -.5\n", false, {5}, {-0.5}, {}},
        {"00012345 99999999\n", false, {12345}, {99999999}, {}},
        {"1,2.5,-3\r\n", true, {1}, {2.5}, {-3}},
        {"1, 2 ,3\n", true, {1}, {2}, {3}},
        // Thirty-two bytes before the line feed: the longest line of the window.
        {"1234.5678 1234.5678 123456.78   \n", false, {1234.5678}, {1234.5678}, {123456.78}},
    };
    for (const Case& c : cases) {
        const Taken taken = take(c.row, c.commas);
        EXPECT_EQ(taken.bytes, std::string_view(c.row).size()) << c.row;
        EXPECT_EQ(bits(taken.x), bits(c.x)) << c.row;
        EXPECT_EQ(bits(taken.y), bits(c.y)) << c.row;
        EXPECT_EQ(bits(taken.e), bits(c.e)) << c.row;
        const std::string_view line(c.row);
        expect_as_row_rule(line.substr(0, line.size() - 1), c.commas, taken);
    }
}

TEST(ShortRows, LeavesEveryOtherLineToTheRowRule) {
    struct Case {
        const char* row;
        bool commas;
    };
    const Case cases[] = {
        {"1\n", false},                     // one field
        {"1 2 3 4\n", false},               // four fields
        {"\n", false},                      // empty
        {"   \n", false},                   // white space alone
        {"# 1 2\n", false},                 // a comment
        {"1 2e3\n", false},                 // an exponent
        {"+1 2\n", false},                  // a plus sign
        {"1-2 3\n", false},                 // a minus inside a field
        {"--1 2\n", false},                 // two minus signs
        {"- 2\n", false},                   // a minus alone
        {". 2\n", false},                   // a point alone
        {"1.2.3 4\n", false},               // two points
        {"1/2 3\n", false},                 // a slash
        {"1,5 2\n", false},                 // a comma where it does not separate
        {"123456789 1\n", false},           // nine digits
        {"1234.56789 1\n", false},          // nine digits with a point
        {"1 0.123456789\n", false},         // nine digits after the point
        {"1\v2\n", false},                  // a vertical tab: white space the window does not class
        {"1\xC2\xA0" "2\n", false},         // no-break space: multi-byte white space
        {"1 2\xFF\n", false},               // a byte that is not UTF-8
        {"1 2 3;\n", true},                 // a semicolon
        // The line feed past the window: thirty-three bytes before it.
        {"1234.5678 1234.5678 123456.78    \n", false},
        {"1 2", false},                     // no line feed at all
    };
    for (const Case& c : cases) {
        const Taken taken = take(c.row, c.commas);
        EXPECT_EQ(taken.bytes, 0u) << c.row;
        EXPECT_TRUE(taken.x.empty() && taken.y.empty() && taken.e.empty()) << c.row;
    }
    // The control byte inside the line, which a C string cannot hold.
    EXPECT_EQ(take(std::string_view("1 2\0 3\n", 7), false).bytes, 0u);
}

TEST(ShortRows, BytesAfterTheLineFeedDoNotMatter) {
    // Letters, bytes that are not UTF-8 and further rows within the window after the line feed.
    for (const char* after : {"abc", "\xFF\xFE\xFD", "3 4\n5 6\n", "#####################"}) {
        const Taken taken = take("1.5 2.25\n", false, after);
        EXPECT_EQ(taken.bytes, 9u);
        EXPECT_EQ(taken.x, V{1.5});
        EXPECT_EQ(taken.y, V{2.25});
    }
}

TEST(ShortRows, NeedsItsReachOnBothSides) {
    // The row "3 4\n" after `before` bytes, with `after` bytes from its start to the end.
    const auto taken = [](std::size_t before, std::size_t after) {
        const std::string text = std::string(before, '\n') + "3 4\n" + std::string(after - 4, '\n');
        V x, y, e;
        return take_short_row<false>(text.data(), text.data() + before, text.data() + text.size(),
                                     x, y, e);
    };
    EXPECT_EQ(taken(kShortRowBefore, kShortRowReach), 4u);
    EXPECT_EQ(taken(kShortRowBefore - 1, kShortRowReach), 0u);
    EXPECT_EQ(taken(0, kShortRowReach), 0u);
    EXPECT_EQ(taken(kShortRowBefore, kShortRowReach - 1), 0u);
}

// The masks of 16-byte compares are those of the bytes one at a time, over windows of the bytes
// that matter to them and their neighbours in value.
TEST(ShortRows, WindowMasksAreThoseOfEachByte) {
    const std::string bytes = std::string("0123456789.-+,/ \t\r\n\v\f:;e#") + '\0' + "\x80\xC2\xFF";
    std::mt19937_64 rng(3);
    for (int i = 0; i < 2000; ++i) {
        char window[32];
        for (char& c : window) c = bytes[rng() % bytes.size()];
        for (const bool commas : {false, true}) {
            const auto fast = commas ? detail::row_masks<true>(window) : detail::row_masks<false>(window);
            const auto slow = commas ? detail::row_masks_bytewise<true>(window)
                                     : detail::row_masks_bytewise<false>(window);
            ASSERT_EQ(fast.number, slow.number);
            ASSERT_EQ(fast.point, slow.point);
            ASSERT_EQ(fast.minus, slow.minus);
            ASSERT_EQ(fast.row, slow.row);
        }
    }
}

// Random rows of every digit count and point place the short path takes, and some it does not:
// whatever it takes is what the row rule gives, bit for bit.
TEST(ShortRows, RandomRowsReadAsTheRowRuleReadsThem) {
    std::mt19937_64 rng(7);
    const auto number = [&] {
        std::string text;
        if (rng() % 4 == 0) text += '-';
        const int digits = static_cast<int>(rng() % 10);  // 0 to 9
        const int point = static_cast<int>(rng() % (digits + 2)) - 1;  // -1: none
        for (int i = 0; i < digits; ++i) {
            if (i == point) text += '.';
            text += static_cast<char>('0' + rng() % 10);
        }
        if (point == digits) text += '.';
        return text;
    };
    const char* separators[] = {" ", "\t", "  ", ",", " ,"};
    std::size_t taken_rows = 0;
    for (int i = 0; i < 20000; ++i) {
        const bool commas = rng() % 2 == 0;
        std::string line = rng() % 8 == 0 ? " " : "";
        const int fields = 2 + static_cast<int>(rng() % 2);
        for (int f = 0; f < fields; ++f) {
            if (f > 0) line += separators[rng() % (commas ? 5 : 3)];
            line += number();
        }
        if (rng() % 8 == 0) line += '\r';
        const Taken taken = take(line + "\n", commas);
        if (taken.bytes == 0) continue;
        ++taken_rows;
        EXPECT_EQ(taken.bytes, line.size() + 1) << line;
        expect_as_row_rule(line, commas, taken);
    }
    EXPECT_GT(taken_rows, 5000u);
}

}  // namespace
}  // namespace difrak::scans
