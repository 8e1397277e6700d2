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

ScanResult read_text_as_mdi(std::string_view text) {
    return read_jade_mdi(ByteSource::memory(std::span(text.data(), text.size())));
}

std::optional<Format> detect(std::string_view text, std::string_view name) {
    return detect_format(std::span(text.data(), text.size()), name);
}

// Four points, 10 to 10.12 by 0.04.
constexpr std::string_view kHead = "Demo\n 10.000 0.0400  4.0 CU  1.540598  10.120      4\n";

TEST(JadeMdi, TheFixtureWithItsHeader) {
    const auto result = read_measurement(std::string(DIFRAK_TEST_DATA) + "/jade_mdi/demo08.mdi", std::nullopt);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->format, Format::jade_mdi);
    EXPECT_EQ(meta_of<std::string>(result->meta, "title"), "09/11/91 DIF Demo08: 10-173");
    EXPECT_EQ(meta_of<std::string>(result->meta, "header"), "10.000 0.0400  4.0 CU  1.540598  11.000     26");
    EXPECT_EQ(meta_of<std::string>(result->meta, "anode"), "CU");
    EXPECT_EQ(meta_of<double>(result->meta, "wavelength"), 1.540598);
    const Scan& scan = result->scans[0];
    EXPECT_EQ(scan.x, evenly_spaced(10.0, 0.04, 26));
    EXPECT_EQ(scan.y.front(), 450);
    EXPECT_EQ(scan.y.back(), 168);
    EXPECT_EQ(scan.axis, "2theta");
    EXPECT_EQ(scan.unit, "deg");
}

TEST(JadeMdi, CountsUpToTheClosingValue) {
    const struct {
        std::string_view name;
        std::string text;
    } cases[] = {
        {"one line", std::string(kHead) + "     120     124     108     112      -1\n"},
        {"the closing value alone", std::string(kHead) + "120 124 108 112\n-1\n"},
        {"blank lines and a DOS end", std::string(kHead) + "120 124\n\n108 112 -1\r\n\x1A"},
    };
    for (const auto& c : cases) {
        const auto result = read_text_as_mdi(c.text);
        ASSERT_TRUE(result) << c.name << ": " << result.error().message();
        EXPECT_EQ(result->scans[0].x, evenly_spaced(10.0, 0.04, 4)) << c.name;
        EXPECT_EQ(result->scans[0].y, (std::vector<double>{120, 124, 108, 112})) << c.name;
    }
    // A wavelength of 0 states none.
    const auto none = read_text_as_mdi("Demo\n10 0.04 4 Cu 0 10.12 4\n1 2 3 4 -1\n");
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_EQ(none->meta.find("wavelength"), nullptr);
}

TEST(JadeMdi, DamagedInputIsRefusedWithItsPlace) {
    const std::string head(kHead);
    const struct {
        std::string_view name;
        std::string text;
        std::string_view message;
    } cases[] = {
        {"empty", "", "jade_mdi: the input is empty"},
        {"no header line", "Demo\n", "jade_mdi: the header line is missing (line 1)"},
        {"six items", "Demo\n10 0.04 4 Cu 1.54 10.12\n",
         "jade_mdi: the header line holds 6 items, not start, step, a number, anode, wavelength, end and "
         "points (line 2)"},
        {"eight items", "Demo\n10 0.04 4 Cu 1.54 10.12 4 5\n",
         "jade_mdi: the header line holds more than its seven items (line 2)"},
        {"a number for the anode", "Demo\n10 0.04 4 29 1.54 10.12 4\n",
         "jade_mdi: item 4 of the header line is not an anode (line 2)"},
        {"a word for the end", "Demo\n10 0.04 4 Cu 1.54 end 4\n",
         "jade_mdi: item 6 of the header line is not a number (line 2)"},
        {"points the range does not give", "Demo\n10 0.04 4 Cu 1.54 10.12 5\n",
         "jade_mdi: the header's 5 points are not the 4 of 10 to 10.12 by 0.04 (line 2)"},
        {"counts cut short", head + "1 2\n3\n",
         "jade_mdi: the values end after 3 of the 4 counts that 10 to 10.12 by 0.04 gives (line 4)"},
        {"no closing value", head + "1 2 3 4\n", "jade_mdi: the counts end without the closing -1 (line 3)"},
        {"more counts", head + "1 2 3 4 5 -1\n", "jade_mdi: more counts than the header's 4 points (line 3)"},
        {"counts after the closing value", head + "1 2 3 4 -1 6\n",
         "jade_mdi: counts after the closing -1 (line 3)"},
        {"a line after the closing value", head + "1 2 3 4 -1\n5\n", "jade_mdi: text after the closing -1 (line 4)"},
        {"a word among the counts", head + "1 2 x\n", "jade_mdi: '1 2 x' is not a line of counts (line 3)"},
    };
    for (const auto& c : cases) {
        const auto result = read_text_as_mdi(c.text);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
}

TEST(JadeMdi, TheHeaderLineDecidesDetection) {
    const std::string file = std::string(kHead) + "1 2 3 4 -1\n";
    for (const std::string_view name : {"", "scan.mdi", "scan.dat"}) EXPECT_EQ(detect(file, name), Format::jade_mdi) << name;
    // Seven numbers are no header: the anode is a word.
    EXPECT_EQ(detect("Demo\n10 0.04 4 29 1.54 10.12 4\n1 2 3 4 5 6 7\n", ""), std::nullopt);
    // The name claims what no contents do; the reader then says what is wrong.
    EXPECT_EQ(detect("Demo\n", "scan.mdi"), Format::jade_mdi);
}

}  // namespace
}  // namespace difrak::scans
