/*
 * Tests parse_gsas_raw on text given in memory and through the generic read and read_text entry
 * points. The reader looks for a line that starts with BANK and takes the start and step from its
 * sixth and seventh fields, each divided by 100. It then reads every number field on the lines
 * that follow as an intensity, until a line that starts with BANK. The cases cover the header
 * search, start and step passed through unchanged, a random comparison with Fields and
 * parse_number, UTF-8 failures, and real files.
 */
#include "formats/gsas/pattern.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "base/text.hpp"

namespace difrak {
namespace {

using testing::read_text;
using V = std::vector<double>;
using testing::evenly_spaced;

ReadResult read_gsas(const std::string& text) {
    return parse_gsas_raw(ByteSource::memory(std::span(text.data(), text.size())));
}

// 1000 hundredths is 10.0 and 2 hundredths is 0.02, so five counts give x from 10.00 to 10.08; the
// trailing "0 0" of the header adds no uncertainties.
TEST(GsasRaw, HeaderGivesStartAndStepInHundredths) {
    auto result = read_gsas("title\nBANK 1 2000 200 CONST 1000 2 0 0\n1 2 3\n4 5\n");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->y, (V{1, 2, 3, 4, 5}));
    EXPECT_EQ(result->x, evenly_spaced(10.0, 0.02, 5));
    EXPECT_FALSE(result->e.has_value());
    // A true division: 35 / 100 is 0.35, where 35 * 0.01 would be 0.35000000000000003.
    auto divided = read_gsas("BANK 1 2 3 CONST 35 35\n7 8\n");
    ASSERT_TRUE(divided.has_value());
    EXPECT_EQ(testing::bits_of(divided->x[0]), testing::bits_of(0.35));
    // The second point is the start plus one step, 0.35 + 0.35, which must also match to the bit.
    EXPECT_EQ(testing::bits_of(divided->x[1]), testing::bits_of(0.35 + 0.35));
}

// Every field that is a number is an intensity: the reader's one-pass number lists (whole numbers
// converted as they are found) must give what cutting each line into fields gives, on lines of
// edge tokens and separators.
TEST(GsasRaw, EveryNumberFieldOfRandomLines) {
    // The tokens include signs, bare points, exponents too large and too small, long integers,
    // words, malformed numbers, a decimal comma, non-ASCII bytes and control characters.
    const std::vector<std::string> tokens = {
        "162", "-10", "+0.5", ".5", "5.", "1e22", "1e23", "1e-400", "123456789012345",
        "1234567890123456", "abc", "12abc", "1e", "-", "inf", "-NaN", "1.2.3", "1,5", "\xC2\xA0",
        "\xE3\x80\x80", "\xC2\xA9", "\xC2\xA9" "7", "\t", "\r", "  ", "0x1A", "00012", "4.9e-324"};
    const std::vector<std::string> separators = {" ", "   ", "\t", "\xC2\xA0", "\xE2\x80\x83", "\r", ""};
    // A fixed seed makes all 20000 lines the same on every run, so the index of a failure can be
    // reproduced.
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<std::size_t> token(0, tokens.size() - 1);
    std::uniform_int_distribution<std::size_t> separator(0, separators.size() - 1);
    std::uniform_int_distribution<int> length(0, 8);
    std::string text = "BANK 1 2000 200 CONST 1000 2 0 0\n";
    V want;
    for (int line = 0; line < 20000; ++line) {
        std::string row;
        // Zero to eight tokens, each after a random separator; the empty separator glues
        // neighbours into one field, as "12" and "abc" make "12abc".
        for (int k = length(rng); k > 0; --k) row += separators[separator(rng)] + tokens[token(rng)];
        row += separators[separator(rng)];
        // The expected list cuts the row with Fields and keeps each field that parse_number
        // accepts; the reader's one-pass scan must give the same list.
        Fields fields(row);
        while (const auto field = fields.next())
            if (const auto value = parse_number(*field)) want.push_back(*value);
        text += row + "\n";
    }
    const auto result = read_gsas(text);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->y.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(testing::bits_of(result->y[i]), testing::bits_of(want[i])) << i;
}

// An empty error means the text must load with the given y; otherwise y is unused and error is the
// exact message.
struct HeaderCase {
    std::string text;
    std::string error;  // empty: loads
    V y;
};

// A header is a line that begins with uppercase BANK and has fields in both the start and the step
// position. Lowercase, a leading space or tab, or a missing step leaves the line unfound, and a
// later BANK line may still serve. A word in either field fails with its own message. Reading
// stops at a line that begins with BANK, even BANKER. An indented "bank 2" is data, and its number
// 2 counts.
TEST(GsasRaw, HeaderSearch) {
    const std::vector<HeaderCase> cases = {
        {"", "BANK header not found in RAW file", {}},
        {"1 2 3\n4 5 6\n", "BANK header not found in RAW file", {}},
        {"BANK 1 2 3 CONST 100\n1 2\n", "BANK header not found in RAW file", {}},
        {"BANK 1 2 3 CONST 100\n7\nBANK 1 2 3 CONST 100 1\n8 9\n", "", {8, 9}},
        {"bank 1 2 3 CONST 100 1\n8 9\n", "BANK header not found in RAW file", {}},
        {" BANK 1 2 3 CONST 100 1\n8 9\n", "BANK header not found in RAW file", {}},
        {"\tBANK 1 2 3 CONST 100 1\n8 9\n", "BANK header not found in RAW file", {}},
        {"BANKS 1 2 3 CONST 100 1\n8 9\n", "", {8, 9}},
        {"BANK\xC2\xA0" "1 2 3 CONST 100 1\n8\n", "", {8}},
        {"BANK 1 2 3 CONST word 1\n8\n", "Invalid start", {}},
        {"BANK 1 2 3 CONST word word\n8\n", "Invalid start", {}},
        {"BANK 1 2 3 CONST 100 STD\n8\n", "Invalid step", {}},
        {"BANK 1 2 3 CONST 100 1 0 0\n", "", {}},
        {"BANK 1 2 3 CONST 100 1 0 0\nBANK 2\n1 2\n", "", {}},
        {"BANK 1 2 3 CONST 100 1\n1 2\nBANK\n3 4\n", "", {1, 2}},
        {"BANK 1 2 3 CONST 100 1\n1 2\nBANKER\n3 4\n", "", {1, 2}},
        {"BANK 1 2 3 CONST 100 1\n1 2\n bank 2\n3 4\n", "", {1, 2, 2, 3, 4}},
        {"BANK 1 9999 3 CONST 100 1\n10 abc 20\n\n\n1e1 10,20 -5.\n\n", "", {10, 20, 10, -5}},
        {"BANK 1 2 3 CONST 100 1\r\n1 2\r\n3\r\n", "", {1, 2, 3}},
        // Lone carriage returns: a single line.
        {"BANK 1 2 3 CONST 100 1\r1 2\r3\r", "", {}},
        {"title\r1 2 3 4 5 6 7\r", "BANK header not found in RAW file", {}},
        // The mark at byte 0 is skipped, so this starts with a bank line.
        {"\xEF\xBB\xBF" "BANK 1 2 3 CONST 100 1\n5\n", "", {5}},
        {"x\n\xEF\xBB\xBF" "BANK 1 2 3 CONST 100 1\n5\n", "BANK header not found in RAW file", {}},
    };
    for (const auto& c : cases) {
        auto result = read_gsas(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << c.text << ": " << result.error().message();
            EXPECT_EQ(result->y, c.y) << c.text;
            // One x per count, including none.
            EXPECT_EQ(result->x.size(), c.y.size()) << c.text;
        } else {
            ASSERT_FALSE(result.has_value()) << c.text;
            EXPECT_EQ(result.error().kind(), ReadError::Kind::Parse) << c.text;
            EXPECT_EQ(result.error().message(), c.error) << c.text;
        }
    }
}

// Start and step are only divided by 100, with no check of sign, size or finiteness: a step of 0
// repeats the start, -2 runs downward by 0.02, and 1e400 overflows to an infinite start.
TEST(GsasRaw, StartAndStepAreUsedUnchanged) {
    struct Case {
        std::string start, step;
        double start_value, step_value;
    };
    const double inf = INFINITY;
    const std::vector<Case> cases = {
        {"1000", "0", 10.0, 0.0}, {"1000", "-2", 10.0, -0.02}, {"-50", "1", -0.5, 0.01},
        {"1e400", "1", inf, 0.01},
    };
    for (const auto& c : cases) {
        auto result = read_gsas("BANK 1 2 3 CONST " + c.start + " " + c.step + "\n1 2 3\n");
        ASSERT_TRUE(result.has_value()) << c.step;
        EXPECT_EQ(result->x, evenly_spaced(c.start_value, c.step_value, 3)) << c.step;
    }
    // An infinite step: inf * 0 is NaN, the rest are infinite.
    auto infinite_step = read_gsas("BANK 1 2 3 CONST 1000 -Infinity\n1 2 3\n");
    ASSERT_TRUE(infinite_step.has_value());
    EXPECT_TRUE(std::isnan(infinite_step->x[0]));
    EXPECT_EQ(infinite_step->x[1], -inf);
    EXPECT_EQ(infinite_step->x[2], -inf);
    auto nan_step = read_gsas("BANK 1 2 3 CONST 1000 NaN\n1 2\n");
    ASSERT_TRUE(nan_step.has_value());
    EXPECT_TRUE(std::isnan(nan_step->x[1]));
    // Non-finite words in the data rows are read as intensities like any other number.
    auto special_data = read_gsas("BANK 1 2 3 CONST 1000 1\nnan -inf\n");
    ASSERT_TRUE(special_data.has_value());
    EXPECT_TRUE(std::isnan(special_data->y[0]));
    EXPECT_EQ(special_data->y[1], -inf);
}

// Bytes that are not UTF-8 fail as an Io error anywhere up to and including the BANK line that
// ends the bank; bytes after that line are never decoded.
TEST(GsasRaw, InvalidUtf8BeforeTheStopFailsAfterItIsNeverRead) {
    for (const std::string& text : {std::string("50\xB0" "C\nBANK 1 2 3 CONST 100 1\n1\n"),
                                   std::string("BANK 1 2 3 CONST 100 1\n1\n\xFF\n"),
                                   std::string("BANK 1 2 3 CONST 100 1\n1\nBANK \xFF\n")}) {
        auto result = read_gsas(text);
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_EQ(result.error().kind(), ReadError::Kind::Io);
        EXPECT_EQ(result.error().message(), "stream did not contain valid UTF-8");
    }
    auto after_stop = read_gsas("BANK 1 2 3 CONST 100 1\n1 2\nBANK 2\n\xFF\xFE\n");
    ASSERT_TRUE(after_stop.has_value());
    EXPECT_EQ(after_stop->y, (V{1, 2}));
}

// 3000 spaces put the first count far past the header line; the uppercase scan.RAW file and the
// text named x.raw must both yield the same two points.
TEST(GsasRaw, ReadThroughTheRawSniffFromFileAndMemory) {
    const std::string text = "BANK 1 2 3 CONST 1000 2 0 0\n" + std::string(3000, ' ') + "5 6\n";
    testing::TempFile file("scan.RAW", text);
    for (const auto& result : {read(file.path()), read_text(text, "x.raw")}) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->y, (V{5, 6}));
        EXPECT_EQ(result->x, evenly_spaced(10.0, 0.02, 2));
    }
}

// An empty error means the file loads; start and step are the expected x origin and spacing after
// the division by 100.
struct RealCase {
    const char* file;
    std::string error;
    std::size_t points;
    double start, step, first_y, last_y;
};

TEST(GsasRaw, RealFiles) {
    const std::vector<RealCase> cases = {
        // x, y and uncertainty triplets: all three numbers of each row are intensities.
        {"gsas_raw/gsasii_11bmb_6231_CONS_FXYE.fxye", "", 148491, 0.5, 0.001, 50.0, 25.404577},
        {"gsas_raw/gsasii_CaF2_6719_TOF_6banks_TIME_MAP.dat", "Invalid step", 0, 0, 0, 0, 0},
        // (detector count, intensity) pairs: the counts of 1 are intensities too.
        {"gsas_raw/gsasii_PbSO4_neutron_CONST_countpairs.CWN", "", 5100, 10.0, 0.05, 1, 450},
        {"gsas_raw/gsasii_PbSO4_xray_CONST_STD.XRA", "", 6010, 10.0, 0.025, 179, 0},
        {"gsas_raw/gsasii_alpha_Si3N4_CONST_floathdr.XRA", "", 5500, 10.0, 0.02, 77, 197},
        {"gsas_raw/gsasii_garnet_D1A_CONST_countpairs.raw", "", 4890, 24.0, 0.05, 1, 0},
        // (intensity, uncertainty) pairs written as "119.     17."
        {"gsas_raw/spotlight_al2o3001_BT1_CONST_ESD.gsa", "", 6600, 3.0, 0.05, 119, 14},
        {"gsas_raw/CONST-ESD_gsasii_Quinoli.gda", "", 14722, 7.5, 0.004, 345.2, 13.6},
        // The last record is padded with zeros beyond the 5753 channels; they are read too.
        {"gsas_raw/CONST-STD_gsasii_FAP.XRA", "", 5760, 15.0, 0.02, 609, 0},
        // Time of flight: fields 6 and 7 are the first and last time, not start and step, and
        // the x, y, e triplets of the first bank are all intensities. The numbers of comment
        // lines before the next bank count too ("DIFC 2861.506614873").
        {"gsas_raw/SLOG-FXYE_3banks_pyvdrive_171869-s.gda", "", 7923, 50.0, 700.0, 5000.0, 1.0},
        {"gsas_raw/SLOG-FXYE_6banks_addie_GSAS_NaNO3_230C.gsa", "", 8998, 4.48, 194.91,
         449.441472413, 2861.506614873},
        {"gsas_raw/SLOG-FXYE_6banks_addie_NOM_127827.gsa", "", 18001, 7.43, 89.71, 743.140027596,
         2861.51},
    };
    for (const auto& c : cases) {
        DIFRAK_REAL_FILE(path, c.file);
        // Every file is handed over as text under the one name x.raw, whatever its own extension.
        auto result = read_text(testing::slurp(path), "x.raw");
        if (!c.error.empty()) {
            ASSERT_FALSE(result.has_value()) << c.file;
            EXPECT_EQ(result.error().message(), c.error) << c.file;
            continue;
        }
        ASSERT_TRUE(result.has_value()) << c.file << ": " << result.error().message();
        ASSERT_EQ(result->y.size(), c.points) << c.file;
        // x is rebuilt from the header's start and step for the full count, so files whose rows
        // also hold x or sigma values still get x spaced evenly over every number read.
        EXPECT_EQ(result->x, evenly_spaced(c.start, c.step, c.points)) << c.file;
        EXPECT_EQ(result->y.front(), c.first_y) << c.file;
        EXPECT_EQ(result->y.back(), c.last_y) << c.file;
    }
}

}  // namespace
}  // namespace difrak
