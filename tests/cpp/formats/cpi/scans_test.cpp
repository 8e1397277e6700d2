/*
 * Tests the CPI scan reader on text held in memory and, through read_measurement, on a fixture
 * file; it also tests format detection on the same kind of text. The two helpers wrap a
 * string_view as a byte span, so each case can be a literal. kHeader is a complete header up to
 * its SCANDATA line, and several tables extend it with count lines. The checks cover the metadata
 * taken from the header and how the start, end and step angles fix the number of points whatever
 * the count lines hold. They also cover the exact error message, with its line number, for each
 * kind of damaged input.
 */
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

// Reads the text's bytes as a memory source, so a table case can feed a literal or std::string
// straight to read_cpi.
ScanResult read_text_as_cpi(std::string_view text) {
    return read_cpi(ByteSource::memory(std::span(text.data(), text.size())));
}

// detect_format sees both the bytes and a file name, so a case can vary the name alone to show
// when the extension decides and when the contents do.
std::optional<Format> detect(std::string_view text, std::string_view name) {
    return detect_format(std::span(text.data(), text.size()), name);
}

// The header of three points, 5 to 5.1 by 0.05, up to SCANDATA.
constexpr std::string_view kHeader =
    "SIETRONICS XRD SCAN\n5.00\n5.10\n0.05\nCu\n1.54056\n1-1-1900\n0.600\nHH117 CaO\nSCANDATA\n";

// Goes through read_measurement, so detection and the front end both run; that is why the axis
// comes back as "2theta" here, while the bare reader below gives "2Theta".
TEST(Cpi, TheFixtureWithItsHeader) {
    const auto result = read_measurement(std::string(DIFRAK_TEST_DATA) + "/cpi/sietronics.cpi", std::nullopt);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->format, Format::cpi);
    EXPECT_EQ(meta_of<std::string>(result->meta, "anode"), "Cu");
    EXPECT_EQ(meta_of<double>(result->meta, "wavelength"), 1.5406);
    EXPECT_EQ(meta_of<std::string>(result->meta, "comment"), "SMRR-1 quartz");
    ASSERT_EQ(result->scans.size(), 1u);
    const Scan& scan = result->scans[0];
    // Sixteen points from 5.0 by 0.02, so the fixture's angles run from 5.00 to 5.30.
    EXPECT_EQ(scan.x, ::difrak::testing::evenly_spaced(5.0, 0.02, 16));
    EXPECT_EQ(scan.y.front(), 3431);
    EXPECT_EQ(scan.y.back(), 3428);
    EXPECT_EQ(scan.axis, "2theta");
    EXPECT_EQ(scan.unit, "deg");
    EXPECT_EQ(meta_of<std::string>(scan.meta, "date"), "29-4-2002");
    // started is the header date in year-month-day order, 29-4-2002 becoming 2002-04-29, while
    // date keeps the header's text as written.
    EXPECT_EQ(meta_of<std::string>(scan.meta, "started"), "2002-04-29");
    EXPECT_EQ(meta_of<double>(scan.meta, "scan_speed"), 0.08);
}

// Every case shares kHeader, so x is always 5.00, 5.05 and 5.10 and only the count lines differ;
// values_after_range counts the numbers left after the last point and is absent when there are
// none.
TEST(Cpi, TheHeadersRangeGivesTheCount) {
    const struct {
        std::string_view name;
        std::string text;
        std::vector<double> y;
        std::optional<std::int64_t> after;  // values_after_range
    } cases[] = {
        {"as many as the range", std::string(kHeader) + "8992\n9077\n9017\n", {8992, 9077, 9017}, std::nullopt},
        // Readers that take every line read five points here; the end angle says three.
        {"values past the end", std::string(kHeader) + "1\n2\n3\n4\n5\n", {1, 2, 3}, 2},
        {"blank lines and a DOS end", std::string(kHeader) + "1\r\n\r\n2\r\n3\r\n\x1A", {1, 2, 3}, std::nullopt},
        {"counts with decimals", std::string(kHeader) + "1.5\n2,25\n-3e2\n", {1.5, 2.25, -300}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = read_text_as_cpi(c.text);
        ASSERT_TRUE(result) << c.name << ": " << result.error().message();
        const Scan& scan = result->scans[0];
        // (5.10 - 5.00) / 0.05 + 1 = 3 points, however many count lines follow.
        EXPECT_EQ(scan.x, ::difrak::testing::evenly_spaced(5.0, 0.05, 3)) << c.name;
        EXPECT_EQ(scan.y, c.y) << c.name;
        const MetaValue* after = scan.meta.find("values_after_range");
        // Absent metadata maps to nullopt so it can be compared with the case's expectation; a
        // present value must hold an int64, or std::get throws.
        EXPECT_EQ(after ? std::optional(std::get<std::int64_t>(*after)) : std::nullopt, c.after) << c.name;
    }
}

// Each decimal comma in the header reads as a point, so 1,5406 gives 1.5406 and 2,0 gives 2.0;
// 3.01 to 3.09 by 0.02 gives (0.08 / 0.02) + 1 = 5 points, matching the five counts.
TEST(Cpi, DecimalCommasAndADateWithItsTime) {
    // As a program in a decimal-comma locale writes the header.
    const auto result = read_text_as_cpi(
        "SIETRONICS XRD SCAN\n3.01\n3.09\n0.02\nCu\n1,5406\n11/10/2012 14:41:24\n2,0\n08-946 Sample\n"
        "SCANDATA\n60.0000000\n50.0000000\n40.0000000\n30.0000000\n20.0000000");
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(meta_of<double>(result->meta, "wavelength"), 1.5406);
    const Scan& scan = result->scans[0];
    EXPECT_EQ(scan.y, (std::vector<double>{60, 50, 40, 30, 20}));
    // Compared within a few ulps, since stepping 3.01 by 0.02 in binary need not land exactly on
    // 3.09.
    EXPECT_DOUBLE_EQ(scan.x.back(), 3.09);
    // A date with a time becomes a timestamp with the day first in the input, so 11/10/2012
    // 14:41:24 gives 2012-10-11T14:41:24.
    EXPECT_EQ(meta_of<std::string>(scan.meta, "started"), "2012-10-11T14:41:24");
    EXPECT_EQ(meta_of<double>(scan.meta, "scan_speed"), 2.0);
    EXPECT_EQ(scan.axis, "2Theta");  // the reader's word; read_measurement settles it
}

TEST(Cpi, DamagedInputIsRefusedWithItsPlace) {
    const std::string head(kHeader);
    const struct {
        std::string_view name;
        std::string text;
        std::string_view message;
    } cases[] = {
        {"no marker", "SIETRONICS\n5\n", "cpi: the first line is not \"SIETRONICS XRD SCAN\" (line 1)"},
        {"empty", "", "cpi: the first line is not \"SIETRONICS XRD SCAN\" (line 1)"},
        {"a word for the start", "SIETRONICS XRD SCAN\nten\n", "cpi: the start angle is not a number (line 2)"},
        {"the header cut short", "SIETRONICS XRD SCAN\n5\n", "cpi: the header ends before the end angle (line 2)"},
        {"a step of 0", "SIETRONICS XRD SCAN\n5\n6\n0\n", "cpi: the angles 5 to 6 by 0 give no points (line 4)"},
        {"the end before the start", "SIETRONICS XRD SCAN\n6\n5\n0.1\n", "cpi: the angles 6 to 5 by 0.1 give no points (line 4)"},
        {"no SCANDATA", "SIETRONICS XRD SCAN\n5\n5.1\n0.05\nCu\n", "cpi: no SCANDATA line after the header (line 5)"},
        {"counts cut short", head + "1\n2\n",
         "cpi: the values end after 2 of the 3 counts that 5 to 5.1 by 0.05 gives (line 12)"},
        {"no counts", head, "cpi: the values end after 0 of the 3 counts that 5 to 5.1 by 0.05 gives (line 10)"},
        {"two numbers a line", head + "1\n2 3\n", "cpi: '2 3' stands where a count belongs (line 12)"},
        {"text after the DOS end", head + "1\n2\n3\n\x1A\n4\n", "cpi: text after the end-of-file byte (line 15)"},
    };
    for (const auto& c : cases) {
        const auto result = read_text_as_cpi(c.text);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
}

// A file that opens with the marker is CPI under any name or none, and the second case shows that
// a different first line also detects as CPI when the rest of the header and the SCANDATA line
// follow.
TEST(Cpi, TheMarkerDecidesDetection) {
    const std::string file = std::string(kHeader) + "1\n2\n3\n";
    for (const std::string_view name : {"", "scan.cpi", "scan.dat", "scan.xy"})
        EXPECT_EQ(detect(file, name), Format::cpi) << name;
    EXPECT_EQ(detect("Calculated Values from PowderCell\n5\n5.1\n0.05\nCu\n1.5406\nx\n1\nc\nSCANDATA\n1\n", ""),
              Format::cpi);
    // The name alone claims what no format's contents do; the reader then says what is wrong.
    EXPECT_EQ(detect("5\n5.1\n0.05\n", "scan.cpi"), Format::cpi);
    // Without the header's shape or a .cpi name, three numbers alone match no format, so nothing
    // is claimed.
    EXPECT_EQ(detect("5\n5.1\n0.05\n", "scan.dat"), std::nullopt);
}

}  // namespace
}  // namespace difrak::scans
