#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

ScanResult read_columns(std::string_view text, Format format) {
    auto source = ByteSource::memory(std::span(text.data(), text.size()));
    switch (format) {
        case Format::csv: return read_csv(std::move(source));
        case Format::xye: return read_xye(std::move(source));
        default: return read_xy(std::move(source));
    }
}

TEST(ScanColumns, RowsAsDifrakReadsThem) {
    const auto result = read_columns("# c\n10 100 5\n  \n11 110 6 extra\nnot a row\n12 120 7\n",
                                     Format::xye);
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->scans.size(), 1u);
    const Scan& scan = result->scans[0];
    EXPECT_EQ(scan.x, (std::vector<double>{10, 11, 12}));
    EXPECT_EQ(scan.y, (std::vector<double>{100, 110, 120}));
    ASSERT_TRUE(scan.e);
    EXPECT_EQ(*scan.e, (std::vector<double>{5, 6, 7}));
    // One row without an uncertainty drops them all.
    EXPECT_FALSE(read_columns("10 100 5\n11 110\n", Format::xye)->scans[0].e);
    EXPECT_EQ(read_columns("10,,100,5\n", Format::csv)->scans[0].y, std::vector<double>{100});
}

TEST(ScanColumns, CommentLinesOfKeysAndValuesAreMetadata) {
    const auto result = read_columns(
        "# Wavelength: 1.5406\n# sample = quartz\n# temperature = 300 K\n! note: = x\n"
        "# no pair here\n#: empty key\n1 2\n",
        Format::xy);
    ASSERT_TRUE(result);
    const Meta& meta = result->meta;
    EXPECT_EQ(std::get<double>(*meta.find("Wavelength")), 1.5406);
    EXPECT_EQ(std::get<double>(*meta.find("wavelength")), 1.5406);
    EXPECT_EQ(std::get<std::string>(*meta.find("sample")), "quartz");
    EXPECT_EQ(std::get<std::string>(*meta.find("temperature")), "300 K");
    EXPECT_EQ(std::get<std::string>(*meta.find("note")), "= x");
    EXPECT_EQ(meta.entries().size(), 5u);
}

TEST(ScanColumns, WavelengthUnitsBecomeAngstrom) {
    const struct {
        std::string_view line;
        std::optional<double> angstrom;
    } cases[] = {
        {"# wavelength: 1.5406", 1.5406},
        {"# Wavelength: 1.5406 A", 1.5406},
        {"# lambda = 0.15406 nm", 1.5406},
        {"# Wavelength: 4.066e-11 m", 0.4066},
        {"# Wavelength: 3.2e-11", 0.32},
        {"# Wavelength: 1.5 furlongs", std::nullopt},
        {"# Wavelength: -1", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = read_columns(std::string(c.line) + "\n1 2\n", Format::xy);
        ASSERT_TRUE(result);
        const MetaValue* value = result->meta.find("wavelength");
        if (!c.angstrom) {
            EXPECT_TRUE(value == nullptr || std::holds_alternative<double>(*value) == false ||
                        std::get<double>(*value) == -1)
                << c.line;
            continue;
        }
        ASSERT_NE(value, nullptr) << c.line;
        EXPECT_NEAR(std::get<double>(*value), *c.angstrom, 1e-12) << c.line;
    }
}

TEST(ScanColumns, AHeaderLineNamesTheAxis) {
    const struct {
        std::string_view header;
        std::optional<std::string> axis;
        std::optional<std::string> unit;
    } cases[] = {
        {"#  2theta intensity   su", "2Theta", std::nullopt},
        {"2-Theta Counts", "2Theta", std::nullopt},
        {"# 2th_deg I", "2Theta", "deg"},
        {"# q_nm^-1 I", "Q", "1/nm"},
        {"# q_A^-1 I", "Q", "1/A"},
        {"q (1/A) I", "Q", "1/A"},
        {"TOF[us] I", "TOF", "us"},
        {"Angle Intensity", "Angle", std::nullopt},
        {"# just prose", std::nullopt, std::nullopt},
        {"# Angle Intensity", std::nullopt, std::nullopt},
        {"single", std::nullopt, std::nullopt},
        {"# 10 words", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = read_columns(std::string(c.header) + "\n1 2\n", Format::xy);
        ASSERT_TRUE(result) << c.header;
        EXPECT_EQ(result->scans[0].axis, c.axis) << c.header;
        EXPECT_EQ(result->scans[0].unit, c.unit) << c.header;
    }
}

TEST(ScanColumns, RefusesWhatHoldsNoRowsAndInvalidText) {
    EXPECT_EQ(read_columns("a b\nc d\n", Format::xy).error().message(),
              "xy: no rows of numbers in 2 lines");
    const auto bad = read_columns("1 2\n3 4\n\xff\xfe 5\n", Format::xy);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), ScanError::Kind::Format);
    EXPECT_EQ(bad.error().message(), "xy: stream did not contain valid UTF-8 (line 3)");
}

}  // namespace
}  // namespace difrak::scans

namespace difrak::scans {
namespace {

// Inputs large enough to be read in windows on several threads give what one pass gives.
TEST(ScanColumns, LargeInputsReadOnThreadsGiveTheSameResult) {
    std::string text = "# Wavelength: 1.5406\n# 2theta I e\n";
    std::vector<double> x, y;
    for (int i = 0; i < 400000; ++i) {
        text += std::to_string(i) + ".25 " + std::to_string(i % 977) + " 3\r\n";
        x.push_back(i + 0.25);
        y.push_back(i % 977);
        if (i == 250000) text += "# operator: late comment\nnot a row\n";
    }
    ASSERT_GT(text.size(), std::size_t{5} << 20);  // several windows, each on two threads or more
    const auto result = read_columns(text, Format::xye);
    ASSERT_TRUE(result) << result.error().message();
    const Scan& scan = result->scans[0];
    EXPECT_EQ(scan.x, x);
    EXPECT_EQ(scan.y, y);
    ASSERT_TRUE(scan.e);
    EXPECT_EQ(scan.e->size(), x.size());
    EXPECT_EQ(scan.axis, "2Theta");
    EXPECT_EQ(std::get<std::string>(*result->meta.find("operator")), "late comment");

    // One row without an uncertainty far into the input drops them all.
    std::string missing = text;
    missing.insert(missing.size() - 40, "7 8\n");
    EXPECT_FALSE(read_columns(missing, Format::xye)->scans[0].e);

    // A bad byte far into the input is reported on its own line.
    std::string bad = text;
    const std::size_t at = bad.size() - 10;
    const auto line = static_cast<std::size_t>(std::count(bad.begin(), bad.begin() + at, '\n')) + 1;
    bad[at] = '\xff';
    EXPECT_EQ(read_columns(bad, Format::xye).error().message(),
              "xye: stream did not contain valid UTF-8 (line " + std::to_string(line) + ")");
}

}  // namespace
}  // namespace difrak::scans
