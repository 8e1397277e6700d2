#include "formats/columns/pattern.hpp"
#include "formats/columns/rows.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "base/text.hpp"

namespace difrak {
namespace {

using testing::read_text;
using V = std::vector<double>;

struct RowCase {
    std::string text;
    const char* hint;
    V x, y;
    std::optional<V> e;
};

TEST(Columns, RowRules) {
    const std::vector<RowCase> cases = {
        {"2theta intensity\n# c\n! c\n\n   \t\n10 100\n", "a.xy", {10}, {100}, std::nullopt},
        {"10,100\n", "a.xy", {}, {}, std::nullopt},
        {"10,100\n", "a.csv", {10}, {100}, std::nullopt},
        {"10,100,5\n10, 100, 5\n10,,100,,5\n", "a.csv", {10, 10, 10}, {100, 100, 100}, V{5, 5, 5}},
        {"10;100\n", "a.csv", {}, {}, std::nullopt},
        {"10 100 abc\n", "a.xy", {10}, {100}, std::nullopt},
        {"1 2 3\n4 5 abc\n", "a.xy", {1, 4}, {2, 5}, std::nullopt},
        {"1 2 3\n4 5 6\n", "a.xye", {1, 4}, {2, 5}, V{3, 6}},
        {"1 2 3\n4 5\n", "a.xy", {1, 4}, {2, 5}, std::nullopt},
        {"1 2\n4 5 6\n", "a.xy", {1, 4}, {2, 5}, std::nullopt},
        {"10 100 5 7 8\n", "a.xy", {10}, {100}, V{5}},
        {"\xEF\xBB\xBF" "1 2\n3 4\n", "a.xy", {1, 3}, {2, 4}, std::nullopt},
        {"\xEF\xBB\xBF" "# still a comment\n3 4\n", "a.xy", {3}, {4}, std::nullopt},
        {"1 2\n\xEF\xBB\xBF" "3 4\n", "a.xy", {1}, {2}, std::nullopt},
        {"10 100 # peak\n", "a.xy", {10}, {100}, std::nullopt},
        {"  # 1 2\n 3 4 #\n", "a.xy", {3}, {4}, std::nullopt},
        {"1,5 2\n", "a.xy", {}, {}, std::nullopt},
        {"1,5 2\n", "a.csv", {1}, {5}, V{2}},
        {"1 2\r\n3 4\r\n", "a.xy", {1, 3}, {2, 4}, std::nullopt},
        {"1 2\r3 4\r5 6\r", "a.xy", {1}, {2}, V{3}},
        {"", "a.xy", {}, {}, std::nullopt},
        {"# only\n", "a.csv", {}, {}, std::nullopt},
        {"1\xC2\xA0" "2\xE3\x80\x80" "3\n", "a.xy", {1}, {2}, V{3}},
        {"x 1 2\n1 x 2\n", "a.xy", {}, {}, std::nullopt},
        {"\"1\",\"2\"\n", "a.csv", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto result = read_text(c.text, c.hint);
        ASSERT_TRUE(result.has_value()) << c.text;
        EXPECT_EQ(result->x, c.x) << c.text;
        EXPECT_EQ(result->y, c.y) << c.text;
        EXPECT_EQ(result->e, c.e) << c.text;
    }
}

// The row rule written out with the field cutter and the number syntax, as the reference for
// the reader's one-pass path over common rows.
void rows_by_fields(std::string_view text, bool commas_separate, V& x, V& y, V& e) {
    Fields fields(trim_start(text), commas_separate);
    std::array<std::optional<double>, 3> values;
    std::size_t count = 0;
    while (count < values.size()) {
        const auto field = fields.next();
        if (!field) break;
        values[count++] = parse_number(*field);
    }
    if (count < 2 || !values[0] || !values[1]) return;
    x.push_back(*values[0]);
    y.push_back(*values[1]);
    if (count == 3 && values[2]) e.push_back(*values[2]);
}

std::uint64_t bits(double value) {
    std::uint64_t out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

// Rows of tokens that sit at the edges of the one-pass path: long and signed numbers, exponents
// of every length, words, special values, and every kind of separator around them.
TEST(Columns, OnePassRowsMatchTheFieldRules) {
    const std::vector<std::string> tokens = {
        "10", "-10", "+0.5", ".5", "5.", "-.5e-3", "1e22", "1e23", "1e-22", "1e+022", "1e0001",
        "123456789012345", "1234567890123456", "0.0000000000000000000001", "1e", "1e+", "-",
        "+", ".", "1.2.3", "1,5", "1e5x", "12abc", "inf", "-NaN", "1e400", "-0", "\xC2\xA0",
        "\xE3\x80\x80", "\xC2\xA9", ",", ",,", "\t", "\r", " ", "#", "9007199254740993",
        "1E5", "00001.0000", "4.9e-324"};
    const std::vector<std::string> separators = {" ", "  ", "\t", ",", ", ", "\xC2\xA0",
                                                 "\xE2\x80\x83", "\r", ""};
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<std::size_t> token(0, tokens.size() - 1);
    std::uniform_int_distribution<std::size_t> separator(0, separators.size() - 1);
    std::uniform_int_distribution<int> length(1, 5);
    for (int i = 0; i < 100000; ++i) {
        std::string row;
        const int n = length(rng);
        for (int k = 0; k < n; ++k) row += separators[separator(rng)] + tokens[token(rng)];
        row += separators[separator(rng)];
        for (const bool commas : {false, true}) {
            V x, y, e, want_x, want_y, want_e;
            parse_columns(trim_start(row), commas, x, y, e);
            rows_by_fields(row, commas, want_x, want_y, want_e);
            ASSERT_EQ(x.size(), want_x.size()) << '"' << row << "\" commas " << commas;
            ASSERT_EQ(e.size(), want_e.size()) << '"' << row << "\" commas " << commas;
            for (std::size_t k = 0; k < x.size(); ++k) {
                ASSERT_EQ(bits(x[k]), bits(want_x[k])) << '"' << row << '"';
                ASSERT_EQ(bits(y[k]), bits(want_y[k])) << '"' << row << '"';
            }
            for (std::size_t k = 0; k < e.size(); ++k)
                ASSERT_EQ(bits(e[k]), bits(want_e[k])) << '"' << row << '"';

            // The same row with the next line behind it: taken whole with its line feed, or not
            // at all.
            V line_x, line_y, line_e;
            const std::string lines = row + "\n7 8 9\n";
            const std::size_t taken = take_plain_row(lines, commas, line_x, line_y, line_e);
            if (taken == 0) {
                EXPECT_TRUE(line_x.empty() && line_y.empty() && line_e.empty()) << '"' << row << '"';
                continue;
            }
            EXPECT_EQ(lines.substr(taken), "7 8 9\n") << '"' << row << '"';
            ASSERT_EQ(line_x.size(), 1u) << '"' << row << '"';
            ASSERT_EQ(want_x.size(), 1u) << '"' << row << '"';
            EXPECT_EQ(bits(line_x[0]), bits(want_x[0])) << '"' << row << '"';
            EXPECT_EQ(bits(line_y[0]), bits(want_y[0])) << '"' << row << '"';
            EXPECT_EQ(line_e.size(), want_e.size()) << '"' << row << '"';
        }
    }
}

TEST(Columns, SpecialValuesAreNumbers) {
    auto result = read_text("nan inf 1e400\n-inf -nan 1\n", "a.xy");
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->x.size(), 2u);
    EXPECT_TRUE(std::isnan(result->x[0]));
    EXPECT_EQ(result->y[0], INFINITY);
    EXPECT_EQ((*result->e)[0], INFINITY);
    EXPECT_EQ(result->x[1], -INFINITY);
    EXPECT_TRUE(std::signbit(result->y[1]));
}

TEST(Columns, InvalidUtf8AnywhereFailsTheWholeRead) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "1 2\n";
    for (const char* hint : {"a.xy", "a.csv"}) {
        auto result = read_text(text + "3 4 \xFF\n5 6\n", hint);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), ReadError::Kind::Io);
        EXPECT_EQ(result.error().message(), "stream did not contain valid UTF-8");
        testing::TempFile file(std::string("f.") + (hint + 2), "# \xE9t\xE9\n1 2\n");
        EXPECT_EQ(read(file.path()).error().message(), "stream did not contain valid UTF-8");
    }
}

// Real exports, with what a reading of each file by the rules above gives.
struct RealCase {
    const char* file;
    std::size_t points;
    double first_x, first_y, last_x, last_y;
    bool has_e;
};

TEST(Columns, RealFiles) {
    const std::vector<RealCase> cases = {
        {"xy/diffpy_CeO2_635um_accum_0.xy", 5631, 2.00009989738464, 22.6381633008874,
         140.074663676322, 1.43070108873493, false},
        // The first line is a quoted header; every other line is a row.
        {"xy/diffpy_CeO2_bruker_eva_export_zscan.xy", 151, -0.5, 438699.993, 1.0, 432219.994, false},
        {"xy/dioptas_CeO2_Pilatus1M_pyfai.xy", 1512, 1.019698551E-02, 2.434518099E+00, 30.82548718, 60.00909424, false},
        {"xy/dioptas_pattern_001_pyfai.xy", 1400, 1.589844e-02, 2.783654e+01, 44.49973, 0.0, false},
        {"xy/yadg_panalytical_210520step1_30min.xy", 4489, 5.008355630, 1719.0, 80.008530800,
         288.0, false},
        // The author's own export of a Bruker file.
        {"xy/powdR_D5000_1_author_export.xy", 3651, 2.0, 2230.0, 75.0, 89.0, false},
        // The first line is a lone number, the wavelength: one field, so no row.
        {"xye/wavelength_first_line_dash_Tutorial_04.xye", 2701, 7.0, 3690.0, 61.0, 331.0, false},
        {"xye/easydiffraction_3T2_LLB.xye", 2401, 5.0, 193.0, 125.0, 329.0, true},
        {"xye/easydiffraction_hrpt_PSI.xye", 3098, 10.0, 167.0, 164.85, 109.0, true},
        {"xye/easydiffraction_wish_ISIS_TOF.xye", 3738, 9001.0830, 616.5238, 100009.9609,
         291.4879, true},
        {"xye/gsasii_x3lactos.xye", 4776, 3.0, 297, 26.875, 403, true},
        {"xye/xrayutilities_LaB6_d500_si_psd.xye", 17381, 4.57208, 950.18403, 150.57830, 0.0, true},
        {"csv/xrdpattern_single.csv", 3050, 30.00313028, 232.0, 110.0656187, 133.0, false},
        {"csv/xylib_test4_SSRF.csv", 14, 6.0461299E-03, 0.0, 1.6324550E-01, 7.7078134E-01, false},
        {"csv/yadg_panalytical_210520step1_30min.csv", 4489, 5.008355630, 1719.0, 80.008530800,
         288.0, false},
    };
    for (const auto& c : cases) {
        DIFRAK_REAL_FILE(path, c.file);
        auto result = read(path);
        ASSERT_TRUE(result.has_value()) << c.file << ": " << result.error().message();
        const Pattern& p = *result;
        ASSERT_EQ(p.x.size(), c.points) << c.file;
        ASSERT_EQ(p.y.size(), c.points) << c.file;
        EXPECT_EQ(p.x.front(), c.first_x) << c.file;
        EXPECT_EQ(p.y.front(), c.first_y) << c.file;
        EXPECT_EQ(p.x.back(), c.last_x) << c.file;
        EXPECT_EQ(p.y.back(), c.last_y) << c.file;
        EXPECT_EQ(p.e.has_value(), c.has_e) << c.file;
        if (p.e) {
            EXPECT_EQ(p.e->size(), c.points) << c.file;
        }
        // Reading the same bytes from memory gives the same pattern.
        auto from_memory = testing::read_text(testing::slurp(path), c.file);
        ASSERT_TRUE(from_memory.has_value());
        EXPECT_EQ(from_memory->x, p.x);
        EXPECT_EQ(from_memory->y, p.y);
        EXPECT_EQ(from_memory->e, p.e);
    }
}

}  // namespace
}  // namespace difrak
