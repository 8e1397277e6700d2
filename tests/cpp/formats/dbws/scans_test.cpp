#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formats/readers.hpp"
#include "front/read_measurement.hpp"
#include "helpers.hpp"
#include "meta_of.hpp"

namespace difrak::scans {
namespace {

using ::difrak::testing::evenly_spaced;

ScanResult read_text_as_dbws(std::string_view text) {
    return read_dbws(ByteSource::memory(std::span(text.data(), text.size())));
}

std::optional<Format> detect(std::string_view text, std::string_view name) {
    return detect_format(std::span(text.data(), text.size()), name);
}

TEST(Dbws, TheFixtureInTheStandardLayout) {
    const auto result = read_measurement(std::string(DIFRAK_TEST_DATA) + "/dbws/corundum.rit", std::nullopt);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->format, Format::dbws);
    EXPECT_EQ(meta_of<std::string>(result->meta, "title"), "Corundum standard, Cu Ka");
    const Scan& scan = result->scans[0];
    EXPECT_EQ(scan.x, evenly_spaced(10.0, 0.02, 32));
    EXPECT_EQ(scan.y.front(), 255);
    EXPECT_EQ(scan.y.back(), 365);
    EXPECT_EQ(scan.axis, "2theta");
    EXPECT_EQ(scan.unit, "deg");
}

TEST(Dbws, TheHeaderIsReadAtItsColumns) {
    const struct {
        std::string_view name;
        std::string text;
        std::vector<double> x, y;
        std::string_view title;
    } cases[] = {
        // Fields that touch, as F8.4 writes a negative start.
        {"touching fields", "  -5.0000.020000-4.94000Title\n1 2 3 4\n", evenly_spaced(-5.0, 0.02, 4),
         {1, 2, 3, 4}, "Title"},
        {"free counts apart by commas", "   5.000   0.020   5.060\n1,2, 3\n\n4\n", evenly_spaced(5.0, 0.02, 4),
         {1, 2, 3, 4}, ""},
        // START to STOP gives the count; what follows is counted, not read.
        {"values past STOP", "   5.000   0.020   5.060\n1 2 3 4 5 6\n", evenly_spaced(5.0, 0.02, 4),
         {1, 2, 3, 4}, ""},
        {"a short header line", "    5.00    1.00    8.00\n 7. 8. 9. 10.\n", evenly_spaced(5.0, 1.0, 4),
         {7, 8, 9, 10}, ""},
    };
    for (const auto& c : cases) {
        const auto result = read_text_as_dbws(c.text);
        ASSERT_TRUE(result) << c.name << ": " << result.error().message();
        const Scan& scan = result->scans[0];
        EXPECT_EQ(scan.x, c.x) << c.name;
        EXPECT_EQ(scan.y, c.y) << c.name;
        const MetaValue* title = result->meta.find("title");
        EXPECT_EQ(title ? std::get<std::string>(*title) : "", c.title) << c.name;
    }
    const auto past = read_text_as_dbws("   5.000   0.020   5.060\n1 2 3 4 5 6\n");
    EXPECT_EQ(meta_of<std::int64_t>(past->scans[0].meta, "values_after_range"), 2);
}

TEST(Dbws, DamagedInputIsRefusedWithItsPlace) {
    const struct {
        std::string_view name;
        std::string text;
        std::string_view message;
    } cases[] = {
        // FullProf's free header of ten-column fields breaks at DBWS's columns.
        {"ten-column fields", "    5.0000     .0200  160.0000  HMT\n 492. 507.\n",
         "dbws: the STEP at columns 9-16 is not a number (line 1)"},
        {"a title where the stop belongs", "   5.000   0.020  Title\n1\n",
         "dbws: the STOP at columns 17-24 is not a number (line 1)"},
        {"no whole number of steps", "   5.000   0.030   5.100\n1 2 3 4\n",
         "dbws: 5 to 5.1 by 0.03 is no whole number of steps (line 1)"},
        {"counts cut short", "   5.000   0.020   5.060\n1 2 3\n",
         "dbws: the values end after 3 of the 4 counts that 5 to 5.06 by 0.02 gives (line 2)"},
        {"a word among the counts", "   5.000   0.020   5.060\n1 2\n3 x\n",
         "dbws: '3 x' is not a line of counts (line 3)"},
        {"empty", "", "dbws: the input is empty"},
    };
    for (const auto& c : cases) {
        const auto result = read_text_as_dbws(c.text);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
}

// DBWS's header is FullProf's free range line too. DBWS takes the standard layout, headers only
// its columns read and files its extensions name; FullProf's reading takes the rest.
TEST(Dbws, DetectionBesideFullprofsFreeLayout) {
    std::string eight_a_line = "   10.00    0.02   10.30 Title\n";
    std::string ten_a_line = eight_a_line;
    for (int i = 0; i < 16; ++i) eight_a_line += std::string("   100.") + (i % 8 == 7 ? "\n" : " ");
    for (int i = 0; i < 16; ++i) ten_a_line += std::string("     100") + (i % 10 == 9 || i == 15 ? "\n" : "");
    const struct {
        std::string_view name;
        std::string text;
        std::string_view file_name;
        std::optional<Format> format;
    } cases[] = {
        {"the standard layout", eight_a_line, "scan.dat", Format::dbws},
        {"the standard layout, no name", eight_a_line, "", Format::dbws},
        {"ten counts a line", ten_a_line, "scan.dat", Format::fullprof},
        // A title against the stop: FullProf's free reading finds no range there.
        {"a title against the stop", "   10.00    0.02   10.30Title\n 1 2 3 4\n", "", Format::dbws},
        // Rows of long numbers parse at these columns too ("2.000099" "89738464" " 22.6381"):
        // without a point in each field, and over rows of two numbers, they are columns.
        {"rows of long numbers", "2.00009989738464 22.6381633008874\n2.02462468668818 21.8208275836126\n"
                                 "2.04914947599173 21.0965692433941\n", "", Format::xy},
        // A header only the columns read, over rows of two: a title line over columns.
        // The name hands what no format claims to this reader, which says what is wrong.
        {"no header, named .dbw", "hello\n1 2 3 4 5 6 7 8 9 10\n", "scan.dbw", Format::dbws},
        {"no header", "hello\n1 2 3 4 5 6 7 8 9 10\n", "scan.dat", std::nullopt},
        {"touching fields over rows of two", "2.0000000.0100002.050000\n1.5 2.5\n1.6 2.7\n", "", Format::xy},
        {"ten counts a line, named .dbw", ten_a_line, "scan.dbw", Format::dbws},
        {"named .neu", ten_a_line, "scan.neu", Format::dbws},
        {"touching fields", "  -5.0000.020000-4.94000\n1 2 3 4\n", "", Format::dbws},
        // Wider fields are no DBWS header, whatever the name.
        {"ten-column fields", "    5.0000     .0200    5.0600  HMT\n 492. 507. 1. 2.\n", "scan.rit",
         Format::fullprof},
    };
    for (const auto& c : cases) EXPECT_EQ(detect(c.text, c.file_name), c.format) << c.name;
}

}  // namespace
}  // namespace difrak::scans
