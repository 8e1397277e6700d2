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

// What the short path takes from a text: the rows, and the bytes it moved past.
struct Taken {
    std::size_t rows = 0;
    std::size_t bytes = 0;
    V x, y, e;
};

// From `before` bytes into text on, up to `end` bytes of it.
Taken take_from(const std::string& text, std::size_t before, bool commas,
                std::size_t end = std::string::npos) {
    const char* const begin = text.data();
    std::string_view rest(begin + before, std::min(end, text.size()) - before);
    Taken taken;
    taken.rows = commas ? take_short_rows<true>(begin, rest, taken.x, taken.y, taken.e)
                        : take_short_rows<false>(begin, rest, taken.x, taken.y, taken.e);
    taken.bytes = static_cast<std::size_t>(rest.data() - (begin + before));
    return taken;
}

// The row placed after eight bytes of a previous line and followed by a line no row takes and
// enough bytes to read from, as the rows of a file stand.
Taken take(std::string_view row, bool commas, std::string_view after = "") {
    std::string text = "7 8 9 0\n" + std::string(row) + std::string(after);
    text.append(kShortRowReach, 'z');
    return take_from(text, 8, commas);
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
        {"1234.5678 1234.5678 123456.78   \n", false, {1234.5678}, {1234.5678}, {123456.78}},
        // Sixty-three bytes before the line feed: the longest line of a block.
        {"1.5                                                         2.5\n", false, {1.5}, {2.5}, {}},
        {"-12345678 -.1234567 -1234567.\n", false, {-12345678}, {-0.1234567}, {-1234567}},
        {"0.0000001 -0.0\n", false, {1e-7}, {-0.0}, {}},
    };
    for (const Case& c : cases) {
        const Taken taken = take(c.row, c.commas);
        EXPECT_EQ(taken.rows, 1u) << c.row;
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
        {"1 2\xE9\n", false},               // a Latin-1 byte
        {"1 -\n", false},                   // a field of a minus alone
        {"1 -.\n", false},                  // a minus and a point
        {"1 2-\n", false},                  // a minus at a field's end
        {"1\r2 3 4\n", false},              // a carriage return separates: four fields
        // The line feed past the block: sixty-four bytes before it.
        {"1.5                                                          2.5\n", false},
        {"1 2", false},                     // no line feed at all
    };
    for (const Case& c : cases) {
        const Taken taken = take(c.row, c.commas);
        EXPECT_EQ(taken.rows, 0u) << c.row;
        EXPECT_EQ(taken.bytes, 0u) << c.row;
        EXPECT_TRUE(taken.x.empty() && taken.y.empty() && taken.e.empty()) << c.row;
    }
    // The control byte inside the line, which a C string cannot hold.
    EXPECT_EQ(take(std::string_view("1 2\0 3\n", 7), false).bytes, 0u);
}

TEST(ShortRows, BytesAfterTheLineFeedDoNotMatter) {
    // Letters, bytes that are not UTF-8 and a comment within the block after the line feed.
    for (const char* after : {"abc", "\xFF\xFE\xFD", "#####################"}) {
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
        return take_from(text, before, false).bytes;
    };
    EXPECT_EQ(taken(kShortRowBefore, kShortRowReach), 4u);
    EXPECT_EQ(taken(kShortRowBefore - 1, kShortRowReach), 0u);
    EXPECT_EQ(taken(0, kShortRowReach), 0u);
    EXPECT_EQ(taken(kShortRowBefore, kShortRowReach - 1), 0u);
}

// The masks of 16-byte compares are those of the bytes one at a time, over blocks of the bytes
// that matter to them and their neighbours in value.
TEST(ShortRows, WindowMasksAreThoseOfEachByte) {
    // With the bytes one bit away from a tab or a carriage return.
    const std::string bytes = std::string("0123456789.-+,/ \t\r\n\v\f:;e#") + '\0' +
                              "\x80\xC2\xFF\x01\x05\x08\x29\x2D\x89\x8D\xA0";
    std::mt19937_64 rng(3);
    for (int i = 0; i < 2000; ++i) {
        char window[kBlockBytes];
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

// What the row rule gives for each line of `lines`, one after another.
Taken as_row_rule(const std::vector<std::string>& lines, bool commas) {
    Taken taken;
    for (const std::string& line : lines) {
        std::string_view text(line);
        if (text.ends_with('\n')) text.remove_suffix(1);
        parse_columns(text, commas, taken.x, taken.y, taken.e);
        taken.bytes += line.size();
        ++taken.rows;
    }
    return taken;
}

// Rows one after another, where blocks of classes start and end: each row is read as the row
// rule reads it, and the rows stop only at a line the short path does not take or near the end.
TEST(ShortRows, RowsAcrossBlocksReadAsTheRowRuleReadsThem) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;  // taken, in order
        std::string rest;               // the line the rows stop at, and what follows
        bool commas = false;
    };
    const std::string pad57(57, ' '), pad25(25, ' '), pad26(26, ' ');
    const Case cases[] = {
        {"the longest row, whose line feed is a block's last byte",
         {"1 2" + pad57 + "3.5\n", "4 5\n"}, "#\n"},
        {"a row that straddles two blocks",
         {"1.25 2.5" + pad25 + "\n", "12345.678 -0.5" + pad26 + "\n", "7 8\n"}, "x\n"},
        {"rows of eight digits and of nine", {"12345678 1\n", "1.2345678 2\n"},
         "123456789 3\n4 5\n"},
        {"a second point after rows", {"1.5 2.5\n", "-1.5 -2.5\n"}, "1.5.1 2\n3 4\n"},
        {"carriage returns before the line feeds", {"1.5 2.5\r\n", "3 4\r\n", "5 6 7\r\n"},
         "a\r\n"},
        {"commas", {"1,2.5,-3\n", "4, 5 ,6\n", "7,8\n"}, "9;10\n", true},
        {"a byte that is not ASCII in the block of the rows before it",
         {"1.5 2.5\n", "3 4\n"}, "5 6\xC2\xA0\n7 8\n"},
        {"a minus where a digit stood in the row before", {"1 22\n", "1 -2\n", "1 22\n"},
         "1 2-\n"},
        {"a point where a digit stood", {"1 2.5\n", "1 225\n", "1 .25\n"}, "z\n"},
        {"three shapes in turn",
         {"1.5 123\n", "1.5 1234\n", "1.5 12\n", "1.5 123\n", "1.5 1234\n", "1.5 12\n"}, "z\n"},
        {"four shapes in turn, one more than are kept",
         {"1.5 1\n", "1.5 -2\n", "1.5 .3\n", "1.5 4.\n", "1.5 5\n", "1.5 -6\n", "1.5 .7\n",
          "1.5 8.\n", "1.5 .9\n", "1.5 -1\n"},
         "z\n"},
        {"two fields after three", {"1 2 3\n", "4 5\n", "6 7 8\n"}, "z\n"},
    };
    for (const Case& c : cases) {
        for (std::size_t shift = 0; shift <= 60; ++shift) {
            // After a first row of 4 + shift bytes (the longest a block takes), so that the rows
            // meet the edges of blocks at every place.
            std::vector<std::string> rows = {"0 0" + std::string(shift, ' ') + "\n"};
            rows.insert(rows.end(), c.rows.begin(), c.rows.end());
            std::string text(8, '\n');
            const std::size_t start = text.size();
            for (const std::string& row : rows) text += row;
            text += c.rest;
            text.append(kShortRowReach, 'z');
            const Taken taken = take_from(text, start, c.commas);
            const Taken expected = as_row_rule(rows, c.commas);
            EXPECT_EQ(taken.rows, expected.rows) << c.what << " " << shift;
            EXPECT_EQ(taken.bytes, expected.bytes) << c.what << " " << shift;
            EXPECT_EQ(bits(taken.x), bits(expected.x)) << c.what;
            EXPECT_EQ(bits(taken.y), bits(expected.y)) << c.what;
            EXPECT_EQ(bits(taken.e), bits(expected.e)) << c.what;
        }
    }
}

// Near the end of what may be read: rows are taken from a block only where the whole block and
// the bytes after it can be read; the rows before are taken, the last ones left to the row rule.
TEST(ShortRows, StopsWithinReachOfTheEnd) {
    std::string text(8, '\n');
    const std::size_t start = text.size();
    for (int i = 0; i < 40; ++i) text += "1.5 2.5\n";  // eight bytes a row
    for (std::size_t end = start; end <= text.size(); ++end) {
        const Taken taken = take_from(text, start, false, end);
        const std::size_t size = end - start;
        if (size < kShortRowReach) {
            EXPECT_EQ(taken.rows, 0u) << size;
            continue;
        }
        // Blocks start every 64 bytes here (eight rows each, the last line feed on the block's
        // last byte); the last one at most size - reach bytes in.
        const std::size_t last_block = (size - kShortRowReach) / kBlockBytes * kBlockBytes;
        EXPECT_EQ(taken.rows, (last_block + kBlockBytes) / 8) << size;
        EXPECT_EQ(taken.bytes, taken.rows * 8) << size;
        EXPECT_EQ(taken.x, V(taken.rows, 1.5));
        EXPECT_EQ(taken.y, V(taken.rows, 2.5));
    }
}

// Random texts of rows of every length from 4 to 70 bytes, most short ones, some not: every row
// the short path takes reads as the row rule reads it, and where it stops before the end, the
// line there is one it does not take on its own.
TEST(ShortRows, RandomTextsReadAsTheRowRuleReadsThem) {
    std::mt19937_64 rng(5);
    const auto number = [&] {
        std::string text;
        if (rng() % 5 == 0) text += '-';
        const int digits = rng() % 16 == 0 ? 9 : 1 + static_cast<int>(rng() % 8);
        const int point = static_cast<int>(rng() % (digits + 2)) - 1;
        for (int i = 0; i < digits; ++i) {
            if (i == point) text += '.';
            text += static_cast<char>('0' + rng() % 10);
        }
        return text;
    };
    const char* odd[] = {"#", "x", "\xC3\xA9", "+", "1.2.3", "\v", ";"};
    std::size_t taken_rows = 0, stops = 0;
    for (int i = 0; i < 400; ++i) {
        const bool commas = rng() % 3 == 0;
        std::vector<std::string> lines;
        for (int r = 0; r < 60; ++r) {
            std::string line = std::string(rng() % 4 == 0 ? rng() % 3 : 0, ' ');
            const int fields = 2 + static_cast<int>(rng() % 2);
            for (int f = 0; f < fields; ++f) {
                const std::size_t width = 1 + rng() % (rng() % 8 == 0 ? 40 : 2);
                if (f > 0) line += std::string(width, commas && rng() % 2 ? ',' : ' ');
                line += number();
            }
            if (rng() % 40 == 0) line.insert(rng() % (line.size() + 1), odd[rng() % 7]);
            if (rng() % 6 == 0) line += '\r';
            lines.push_back(line + "\n");
        }
        std::string text = std::string(8 + rng() % 64, '\n');
        const std::size_t start = text.size();
        for (const std::string& line : lines) text += line;
        text.append(kShortRowReach, 'z');
        const Taken taken = take_from(text, start, commas);
        // The lines it took, whole.
        std::size_t count = 0, bytes = 0;
        while (count < lines.size() && bytes + lines[count].size() <= taken.bytes)
            bytes += lines[count++].size();
        ASSERT_EQ(bytes, taken.bytes);
        ASSERT_EQ(count, taken.rows);
        const std::vector<std::string> taken_lines(
            lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count));
        const Taken expected = as_row_rule(taken_lines, commas);
        EXPECT_EQ(bits(taken.x), bits(expected.x));
        EXPECT_EQ(bits(taken.y), bits(expected.y));
        EXPECT_EQ(bits(taken.e), bits(expected.e));
        taken_rows += count;
        if (count < lines.size()) {
            ++stops;
            EXPECT_EQ(take(lines[count], commas).rows, 0u) << lines[count];
        }
    }
    EXPECT_GT(taken_rows, 1500u);
    EXPECT_GT(stops, 100u);
}

// The two values at once are those of each field alone, for digit words of every length.
TEST(ShortRows, TwoValuesAtOnceAreThoseOfEach) {
    std::mt19937_64 rng(9);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t words[2];
        for (std::uint64_t& word : words) {
            word = 0;
            const unsigned digits = static_cast<unsigned>(rng() % 9);
            for (unsigned d = 0; d < digits; ++d) word |= (rng() % 10) << (8 * (7 - d));
        }
        const double divisors[2] = {detail::kSignedPowersOfTen[rng() % 18],
                                    detail::kSignedPowersOfTen[rng() % 18]};
        double a, b;
        detail::two_values_scalar(words[0], words[1], divisors, a, b);
#if defined(__SSE2__)
        double va, vb;
        detail::two_values_vector(words[0], words[1], divisors, va, vb);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(va), std::bit_cast<std::uint64_t>(a));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(vb), std::bit_cast<std::uint64_t>(b));
#endif
        // And as the digits' text reads.
        std::string text;
        for (int d = 0; d < 8; ++d) text += static_cast<char>('0' + ((words[0] >> (8 * d)) & 0xFF));
        ASSERT_EQ(a, static_cast<double>(std::stoll(text)) / divisors[0]);
    }
}

}  // namespace
}  // namespace difrak::scans
