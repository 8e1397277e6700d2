/*
 * Tests the FullProf reader on each header layout it recognizes, on the metadata those headers
 * carry, on damaged input, on detection beside plain column files, and on real files read through
 * read_measurement. The helpers wrap a string as a byte span. kD1a and kD1b are small instrument
 * files with fixed columns, and the metadata and damage tests reuse them whole or cut. Each
 * successful case checks the layout name and the instrm code that the reader stores in the result
 * metadata, next to x, y and the optional uncertainties.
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

// Reads a literal in memory, so table cases need no files on disk.
ScanResult read_text_as_fullprof(std::string_view text) {
    return read_fullprof(ByteSource::memory(std::span(text.data(), text.size())));
}

std::optional<Format> detect(std::string_view text, std::string_view name) {
    return detect_format(std::span(text.data(), text.size()), name);
}

// ILL D1A/D2B: a title, the step at columns 17-24, the start, the monitor, ten (I2,F6) pairs
// a record, closed by -1000.
constexpr std::string_view kD1a =
    "CuF2 1.5K D1A\r\n"
    "     100       0  0.0500       1       0       0       0\r\n"
    "   0.100\r\n"
    "   8957.\r\n"
    " 2     4 2     4 2     5 2     5 2     4 2     4 2     6 2     7 2     5 2     3\r\n"
    "14123456 1     9\r\n"
    "   -1000\r\n";

// ILL D1B: line 4 at fixed columns, the count in I4 on line 5, ten (I2,F8) pairs a record.
constexpr std::string_view kD1b =
    "    1\n"
    " 12-OCT-90 15:55:51  Ho2BaNiO5\n"
    "  1  11039    11040\n"
    "     1572452.     600.   10.010  -69.110    0.000    0.000    0.000    0.000    0.200"
    "    1.400    1.488    1.422\n"
    "   3 0.000E+00 CALIBRATED\n"
    " 1    8539 2    8150 1    7823\n"
    "     -1000\n";

TEST(Fullprof, LayoutsToldByTheirFirstLines) {
    const struct {
        std::string_view name;
        std::string text;
        std::string_view layout;
        std::optional<std::int64_t> instrm;  // none where FullProf has no code for the header
        std::vector<double> x, y;
        // Absent for layouts that give no uncertainties.
        std::optional<std::vector<double>> e;
    } cases[] = {
        {"free, comments first", "\n! CeO2\n#\n   25.000   0.025  25.100 CeO2 CuKa\n 32 39\n 32\n 32 28\n",
         "free", 0, {25.0, 25.025, 25.05, 25.075, 25.1}, {32, 39, 32, 32, 28}, std::nullopt},
        {"free, values past stop", "20.00 0.5 21.5\n\n 78.\n\n 84.\n\n 62.\n\n 51.\n\n 40.\n", "free", 0,
         {20.0, 20.5, 21.0, 21.5}, {78, 84, 62, 51}, std::nullopt},
        {"DMC, counts then uncertainties",
         "HRPT title\nlambda=  1.49400, T=   0.000\n 2.948 0.050 3.098 18000000., sample=\"x\"\n"
         "  7444.  7639.  7731.  7762.\n   81.5   82.1  83.0  83.2\n Filelist='HRPT/2001'\n",
         "DMC", 8, {2.948, 2.998, 3.048, 3.098}, {7444, 7639, 7731, 7762},
         std::vector<double>{81.5, 82.1, 83.0, 83.2}},
        {"ILL D1A5, four lines before the range",
         "D1A5 Title\n Ident: 14113\n title 2theta\n  6     -1.000   100.018    1\n"
         "  -10.0000    0.1000   -9.5000\n 0.8 0.3 0.3 0.7 0.3 0.7\n",
         "riet7", std::nullopt, {-10.0, -9.9, -9.8, -9.7, -9.6, -9.5}, {0.8, 0.3, 0.3, 0.7, 0.3, 0.7},
         std::nullopt},
        {"XYDATA, scaled by INTER",
         "XYDATA  Data from POLARIS\nINTER   2.0   10.0   0  0\nTEMP  300.0\n"
         "   3001.5    27    2\n   3003.0    28    3\n",
         "XYDATA", 10, {6003.0, 6006.0}, {270, 280}, std::vector<double>{20, 30}},
        {"D1A pairs", std::string(kD1a), "D1A", 6,
         ::difrak::testing::evenly_spaced(0.1, 0.05, 12),
         {4, 4, 5, 5, 4, 4, 6, 7, 5, 3, 123456, 9}, std::nullopt},
        {"D1B pairs", std::string(kD1b), "D1B", 3, {10.01, 10.21, 10.41}, {8539, 8150, 7823},
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = read_text_as_fullprof(c.text);
        ASSERT_TRUE(result) << c.name << ": " << result.error().message();
        EXPECT_EQ(result->format, Format::fullprof);
        EXPECT_EQ(meta_of<std::string>(result->meta, "layout"), c.layout) << c.name;
        const MetaValue* instrm = result->meta.find("instrm");
        EXPECT_EQ(instrm ? std::optional(std::get<std::int64_t>(*instrm)) : std::nullopt, c.instrm)
            << c.name;
        ASSERT_EQ(result->scans.size(), 1u);
        const Scan& scan = result->scans[0];
        // Sizes are checked first so the element loop below never reads past scan.x.
        ASSERT_EQ(scan.x.size(), c.x.size()) << c.name;
        // Within a few ulps, since x built from a start and a step need not match the decimal
        // literals bit for bit.
        for (std::size_t i = 0; i < c.x.size(); ++i) EXPECT_DOUBLE_EQ(scan.x[i], c.x[i]) << c.name;
        EXPECT_EQ(scan.y, c.y) << c.name;
        EXPECT_EQ(scan.e, c.e) << c.name;
        // Text files in these layouts detect by contents alone, under the name they carry.
        EXPECT_EQ(detect(c.text, "pattern.dat"), Format::fullprof) << c.name;
    }
}

TEST(Fullprof, HeadersGiveTitlesWavelengthTemperatureAndCounters) {
    const auto dmc = read_text_as_fullprof(
        "DY11S.DAT;1  31-MAR-1993\nDYMN6GE6 CTI, 1.7037 A   WL: 1.7013\n"
        "    3.00    0.10    3.30   TEMP:   11.33+/- 0.01\n 4327. 4324. 4119. 4250.\n");
    ASSERT_TRUE(dmc) << dmc.error().message();
    EXPECT_EQ(meta_of<std::string>(dmc->meta, "title"), "DY11S.DAT;1  31-MAR-1993");
    EXPECT_EQ(meta_of<std::string>(dmc->meta, "note"), "TEMP:   11.33+/- 0.01");
    EXPECT_EQ(meta_of<double>(dmc->meta, "wavelength"), 1.7013);
    EXPECT_EQ(meta_of<double>(dmc->scans[0].meta, "temperature"), 11.33);
    EXPECT_EQ(dmc->scans[0].axis, "2Theta");

    const auto d1a = read_text_as_fullprof(kD1a);
    ASSERT_TRUE(d1a) << d1a.error().message();
    EXPECT_EQ(meta_of<std::string>(d1a->meta, "title"), "CuF2 1.5K D1A");
    EXPECT_EQ(meta_of<double>(d1a->meta, "monitor"), 8957);
    // One counter per point, from the I2 half of each (I2,F6) pair: ten 2s from the first record,
    // then 14 and 1 from the second.
    EXPECT_EQ(meta_of<std::vector<double>>(d1a->scans[0].meta, "counters"),
              (std::vector<double>{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 1}));

    const auto d1b = read_text_as_fullprof(kD1b);
    ASSERT_TRUE(d1b) << d1b.error().message();
    EXPECT_EQ(meta_of<double>(d1b->meta, "monitor"), 1572452);
    // Taken from the last field of D1B's fixed-column fourth line.
    EXPECT_EQ(meta_of<double>(d1b->scans[0].meta, "temperature"), 1.422);

    // "1 1 4" gives (4 - 1) / 1 + 1 = 4 points, so the fifth count, 9, is only counted in
    // values_after_range, and the text after the three numbers becomes the title.
    const auto free = read_text_as_fullprof("1 1 4 Title here\n5 6 7 8 9\n");
    ASSERT_TRUE(free) << free.error().message();
    EXPECT_EQ(meta_of<std::string>(free->meta, "title"), "Title here");
    EXPECT_EQ(meta_of<std::int64_t>(free->scans[0].meta, "values_after_range"), 1);
    EXPECT_FALSE(free->scans[0].axis);  // a free file does not say what its x is
}

// d1a_cut drops the closing -1000 line; d1b_cut keeps only the first of three pairs, and cutting
// three more characters stops inside its F8 field. In the other cases, 25 to 27 by 0.5 needs 5
// counts but only 4 arrive, and "1 1 4" needs 4 values, or 8 with uncertainties, so 5 fits
// neither.
TEST(Fullprof, DamagedInputIsRefusedWithItsPlace) {
    const std::string d1a_cut(kD1a.substr(0, kD1a.find("   -1000")));
    const std::string d1b_cut = std::string(kD1b.substr(0, kD1b.find(" 1    8539"))) + " 1    8539\n";
    const struct {
        std::string_view name;
        std::string text;
        std::string_view message;
    } cases[] = {
        {"too few counts", "25 0.5 27 t\n1 2 3\n4\n",
         "fullprof: the values end after 4 of the 5 counts that 25 to 27 by 0.5 gives (line 3)"},
        {"text among the counts", "25 0.5 27 t\n1 2\nx 3\n",
         "fullprof: 'x 3' stands where a count belongs (line 3)"},
        {"DMC with half its uncertainties", "title\n1 1 4\n5 6 7 8 1\n",
         "fullprof: the file holds 5 values where the range's 4 counts, or as many counts and "
         "uncertainties, belong (line 3)"},
        {"D1A without its closing line", d1a_cut,
         "fullprof: the records end without the line of -1000 that closes them (line 6)"},
        {"D1B cut short", d1b_cut, "fullprof: the records end after 1 of the 3 points (line 6)"},
        {"D1B cut inside a field", d1b_cut.substr(0, d1b_cut.size() - 3),
         "fullprof: the record ends inside a field (line 6)"},
        {"D1B count of no size", std::string(d1b_cut).replace(d1b_cut.find("   3 0.000"), 4, "1e30"),
         "fullprof: the point count is not at columns 1-4 (line 5)"},
        {"XYDATA row of four", "XYDATA\n1 2 3 4\n",
         "fullprof: a row holds 4 numbers, not x, y and an optional sigma (line 2)"},
        {"XYDATA rows of two and three", "XYDATA\n1 2 3\n4 5\n",
         "fullprof: a row holds 2 numbers, the first row 3 (line 3)"},
        {"XYDATA with a zero factor", "XYDATA\nINTER 0 1\n1 2\n",
         "fullprof: INTER needs the x and y factors (line 2)"},
        {"no layout", "hello\n1 2\n3 4\n",
         "fullprof: the first lines fit none of the layouts (XYDATA, D1B, D1A, or a \"start step "
         "stop\" line before counts)"},
    };
    for (const auto& c : cases) {
        const auto result = read_text_as_fullprof(c.text);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
}

// Shows where detection turns away a line that looks like a range: rows of three numbers under it,
// a step that leaves a remainder (10 to 11 by 0.3 is 3.33 steps), more than five lines of text
// before it, and a range of fewer than four points.
TEST(Fullprof, ColumnsAreNotTakenForARangeAndCounts) {
    // "10 0.5 12" fits a range, but rows of three numbers under it are columns.
    const std::string_view columns = "10 0.5 12\n10.5 7 1\n11 8 1\n11.5 9 1\n12 10 1\n";
    // Rows of three numbers under the line read as x, y and error columns.
    EXPECT_EQ(detect(columns, "a.dat"), Format::xye);
    // A range line that no whole number of steps fills is no range.
    EXPECT_EQ(detect("10 0.3 11\n1 2 3 4 5 6 7 8 9 10\n", "a.dat"), std::nullopt);
    // Six lines of text before a range are more than any of these headers holds.
    EXPECT_EQ(detect("a\nb\nc\nd\ne\nf\n1 1 4\n5 6 7 8 9\n", "a.dat"), std::nullopt);
    // Five lines of text before the range is still within the limit.
    EXPECT_EQ(detect("a\nb\nc\nd\ne\n1 1 4\n5 6 7 8 9\n", "a.dat"), Format::fullprof);
    // Fewer than four points is no range: "1 11039 11040" stands in a D1B header.
    EXPECT_EQ(detect("title\n1 11039 11040\n5 6 7 8 9\n", "a.dat"), std::nullopt);
}

// Real files of every layout, read through read_measurement. The point count and both ends of x
// and y show that the whole file was read, and a tolerance of 1e-9 allows for x built by repeated
// steps.
TEST(Fullprof, RealFilesOfEveryLayout) {
    const struct {
        std::string_view path;
        std::string_view layout;
        std::size_t points;
        double first_x, first_y, last_x, last_y;
    } cases[] = {
        {"riet7/xylib_D1A5.dat", "riet7", 1680, -10.0, 0.8, 157.9, 155.1},
        {"riet7/xylib_PSI_DMC.dat", "DMC", 3200, 2.948, 7444, 162.898, 8561},
        {"fullprof/crysfml08_dy.dat", "DMC", 800, 3.0, 4327, 82.9, 3765},
        {"fullprof/crysfml08_ceo2.dat", "free", 4721, 25.0, 32, 143.0, 33},
        {"fullprof/crysfml08_hmt.dat", "free", 7751, 5.0, 492, 160.0, 505},
        {"fullprof/crysfml08_si3n4r.dat", "free", 1700, 4.0, 1471, 139.92, 2225},
        {"fullprof/crysfml08_rutana.dat", "free", 7901, 20.0, 78, 99.0, 41},
        {"fullprof/crysfml08_cuf1k.dat", "D1A", 2758, 0.1, 4, 137.95, 4},
        {"fullprof/crysfml08_hobk.dat", "D1B", 400, 10.01, 8539, 89.81, 15969},
        {"fullprof/crysfml08_cecoal.dat", "XYDATA", 3693, 3001.589, 27430, 19004.658, 36387},
    };
    for (const auto& c : cases) {
        DIFRAK_REAL_FILE(path, c.path);
        const auto result = read_measurement(path, std::nullopt);
        ASSERT_TRUE(result) << c.path << ": " << result.error().message();
        EXPECT_EQ(result->format, Format::fullprof) << c.path;
        EXPECT_EQ(meta_of<std::string>(result->meta, "layout"), c.layout) << c.path;
        const Scan& scan = result->scans[0];
        ASSERT_EQ(scan.x.size(), c.points) << c.path;
        EXPECT_NEAR(scan.x.front(), c.first_x, 1e-9) << c.path;
        EXPECT_NEAR(scan.x.back(), c.last_x, 1e-9) << c.path;
        EXPECT_EQ(scan.y.front(), c.first_y) << c.path;
        EXPECT_EQ(scan.y.back(), c.last_y) << c.path;
    }
}

}  // namespace
}  // namespace difrak::scans
