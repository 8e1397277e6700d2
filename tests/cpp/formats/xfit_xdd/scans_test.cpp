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

ScanResult read_text_as_xdd(std::string_view text) {
    return read_xfit_xdd(ByteSource::memory(std::span(text.data(), text.size())));
}

std::optional<Format> detect(std::string_view text, std::string_view name) {
    return detect_format(std::span(text.data(), text.size()), name);
}

TEST(XfitXdd, TheFixtureWithItsComment) {
    const auto result = read_measurement(std::string(DIFRAK_TEST_DATA) + "/xfit_xdd/quartz.xdd", std::nullopt);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->format, Format::xfit_xdd);
    EXPECT_EQ(meta_of<std::string>(result->meta, "comment"), "Quartz, Cu Ka1\nstep scan, 2 s a step");
    const Scan& scan = result->scans[0];
    EXPECT_EQ(scan.x, evenly_spaced(20.0, 0.05, 31));
    EXPECT_EQ(scan.y.front(), 1319);
    EXPECT_EQ(scan.y.back(), 1208);
    EXPECT_EQ(scan.axis, "2theta");
    EXPECT_EQ(scan.unit, "deg");
}

TEST(XfitXdd, CommentRangeAndCounts) {
    const struct {
        std::string_view name;
        std::string text;
        std::string_view comment, title;
        std::vector<double> y;
    } cases[] = {
        {"the range after the comment on its line", "/* c */ 5 0.02 5.06 Title\n1 2 3 4\n", "c", "Title",
         {1, 2, 3, 4}},
        {"no comment", "\n  5 0.02 5.06\n1 2\n3\n4\n", "", "", {1, 2, 3, 4}},
        {"an empty comment, blank lines", "/**/\n\n5 0.02 5.06\n\n1, 2, 3, 4\n", "", "", {1, 2, 3, 4}},
        {"values past the end", "/* c\n*/\n5 0.02 5.06\n1 2 3 4 5\n", "c", "", {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        const auto result = read_text_as_xdd(c.text);
        ASSERT_TRUE(result) << c.name << ": " << result.error().message();
        const MetaValue* comment = result->meta.find("comment");
        EXPECT_EQ(comment ? std::get<std::string>(*comment) : "", c.comment) << c.name;
        const MetaValue* title = result->meta.find("title");
        EXPECT_EQ(title ? std::get<std::string>(*title) : "", c.title) << c.name;
        EXPECT_EQ(result->scans[0].x, evenly_spaced(5.0, 0.02, 4)) << c.name;
        EXPECT_EQ(result->scans[0].y, c.y) << c.name;
    }
}

TEST(XfitXdd, DamagedInputIsRefusedWithItsPlace) {
    const struct {
        std::string_view name;
        std::string text;
        std::string_view message;
    } cases[] = {
        {"an open comment", "/* open\n5 0.02 5.06\n", "xfit_xdd: the comment has no closing */ (line 2)"},
        {"no range line", "/* c */\n", "xfit_xdd: no \"start step end\" line (line 1)"},
        {"a word for a range", "/* c */\nhello 1 2\n",
         "xfit_xdd: 'hello 1 2' is no \"start step end\" line of whole steps (line 2)"},
        {"no whole number of steps", "5 0.03 5.1\n1 2 3 4\n",
         "xfit_xdd: '5 0.03 5.1' is no \"start step end\" line of whole steps (line 1)"},
        {"counts cut short", "/* c */\n5 0.02 5.06\n1 2\n3\n",
         "xfit_xdd: the values end after 3 of the 4 counts that 5 to 5.06 by 0.02 gives (line 4)"},
        {"a word among the counts", "5 0.02 5.06\n1 2\nthree 4\n", "xfit_xdd: 'three 4' is not a line of counts (line 3)"},
    };
    for (const auto& c : cases) {
        const auto result = read_text_as_xdd(c.text);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
}

// Without its comment an XDD file is FullProf's free layout too: the name decides.
TEST(XfitXdd, DetectionBesideFullprofsFreeLayout) {
    const std::string bare = "  5 0.02 5.06\n1 2 3 4\n";
    const struct {
        std::string_view name;
        std::string text;
        std::string_view file_name;
        std::optional<Format> format;
    } cases[] = {
        {"a comment", "/* c */\n" + bare, "", Format::xfit_xdd},
        {"a comment over lines", "/* a\n b */\n" + bare, "scan.dat", Format::xfit_xdd},
        {"named .xdd", bare, "scan.xdd", Format::xfit_xdd},
        {"named .dat", bare, "scan.dat", Format::fullprof},
        // The name hands what no format claims to this reader, which says what is wrong.
        {"no range, named .xdd", "/* c */\nhello\n", "scan.xdd", Format::xfit_xdd},
        // Rows of three under a range line of three are a table of columns.
        {"rows of three", "/* c */\n10 0.5 12\n10.5 7 1\n11 8 1\n", "", Format::xye},
        // A commented file of x y rows (TOPAS's .xy) is columns.
        {"x y rows", "/* c */\n10 7\n10.5 8\n11 9\n", "", Format::xy},
    };
    for (const auto& c : cases) EXPECT_EQ(detect(c.text, c.file_name), c.format) << c.name;
}

}  // namespace
}  // namespace difrak::scans
