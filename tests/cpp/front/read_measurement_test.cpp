#include "front/read_measurement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace difrak::scans {
namespace {

std::optional<Format> detect(std::string_view head, std::string_view name) {
    return detect_format(std::span(head.data(), head.size()), name);
}

ScanResult read_text(std::string_view text, std::string_view name,
                     std::optional<Format> format = std::nullopt) {
    return read_measurement(ByteSource::memory(std::span(text.data(), text.size())), name, format);
}

struct DetectCase {
    std::string_view head;
    std::string_view name;
    std::optional<Format> expected;
};

TEST(DetectFormat, ContentsFirstThenTheName) {
    using namespace std::string_view_literals;
    const DetectCase cases[] = {
        {"RAW1.01\0\0\0"sv, "", Format::bruker_raw},
        {"RAW4.00"sv, "scan.dat", Format::bruker_raw},
        {"RAW2\x01\0"sv, "", Format::bruker_raw},
        {"RAW \x10\0"sv, "", Format::bruker_raw},
        {"RAW_1.06Powdat\0\0"sv, "a.raw", Format::stoe_raw},
        {"PK\x03\x04....Data0/Profile0.txt"sv, "", Format::rasx},
        {"PK\x03\x04....Experiment0/RawData0.xml"sv, "x.zip", Format::brml},
        {"PK\x03\x04....anything"sv, "x.brml", Format::brml},
        {"<?xml version=\"1.0\"?>\n<xrdMeasurements>"sv, "", Format::xrdml},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><other/>"sv, "a.XRDML", Format::xrdml},
        {"<?xml version=\"1.0\"?><other/>"sv, "a.xml", std::nullopt},
        {"*RAS_DATA_START\r\n*RAS_HEADER_START\r\n"sv, "", Format::ras},
        {"; comment\n_FILEVERSION=1\n"sv, "a.txt", Format::uxd},
        {"_DRIVE='COUPLED'\n"sv, "", Format::uxd},
        {"Title line\nBANK 1 2679 268 CONST 2400 5 0 0\n"sv, "garnet.raw", Format::gsas},
        {"CAF2\nInstrument parameter file:X.PRM\nTIME_MAP10 703\n"sv, "x.dat", Format::gsas},
        {"Title line\n"sv, "x.gsa", Format::gsas},
        {"title\n2-Theta\nIntensity\n3\n1 2\n"sv, "a.chi", Format::chi},
        {"; converted\n_fileversion=2\n"sv, "", Format::uxd},
        {"  _Drive = 'PHI'\n"sv, "a.txt", Format::uxd},
        // A RAW file's headers dumped as text, over rows that look like two columns.
        {";(content of file PF.raw)\n__FILE_STATUS_CODE = 1\n_RANGE_CNT = 69\n"sv, "PF.xy", Format::uxd},
        {"_SEQ = 0\n_HEADER_LENGTH   = 304\n"sv, "", Format::uxd},
        {"_STEPPING_DRIVE  = PHI\n-30.0\t65.0\n"sv, "pf.txt", Format::uxd},
        {"_RANGE_CNT\n-30.0\t65.0\n"sv, "", Format::xy},
        {"; only comments so far\n"sv, "scan.UXD", Format::uxd},
        {"10 100\n10.5 101\n"sv, "scan.uxd", Format::xy},
        {"x.tif: 2-theta Scan\n2-Theta Angle (Degrees)\n\n       1455\n 1.0E-02  2.7E+01\n"sv,
         "pattern_001.dat", Format::chi},
        {"x.tif\nQ (Inverse Nanometres)\nIntensity\n 3 2\n 1.0 2.0 3.0\n"sv, "", Format::chi},
        {"x.tif\n2-Theta Angle (Degrees)\nIntensity\n 3\n 1.0 2.0\n"sv, "SSRF.csv", Format::csv},
        {"# Fit2D-like but commented\n2-Theta\nI\n3\n1 2\n"sv, "", Format::xy},
        {"title\n2-Theta\nI\n3.5\n1 2\n"sv, "", Format::xy},
        {"title\n2-Theta\nI\n3\nno row\n"sv, "", std::nullopt},
        {"# chi_Q chi_I\n5.3e-03 3.5e+01\n"sv, "CeO2_mean_q.chi", Format::chi},
        {"10 100\n10.5 101\n"sv, "", Format::xy},
        {"10 100 5\n"sv, "", Format::xye},
        {"10 100 5\n"sv, "a.xy", Format::xy},
        {"10,100\n"sv, "", Format::csv},
        {"# 2theta I\n10 100\n"sv, "a.dat", Format::xy},
        {"hello world\n"sv, "a.txt", std::nullopt},
        {""sv, "", std::nullopt},
        {""sv, "empty.csv", Format::csv},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect(c.head, c.name), c.expected) << "head: " << c.head << " name: " << c.name;
    }
}

TEST(ReadMeasurement, UnrecognisedAndEmptyInputsAreFormatErrors) {
    for (std::string_view text : {"", "hello world\n"}) {
        const auto result = read_text(text, "a.txt");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), ScanError::Kind::Format);
    }
    EXPECT_EQ(read_text("", "a.txt").error().message(), "the input is empty");
}

TEST(ReadMeasurement, NamedFormatOverridesDetection) {
    const auto result = read_text("10 100\n11 101\n", "scan.xy", Format::csv);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->format, Format::csv);
    // Read as xy, a comma is no separator: the rows are not numbers.
    EXPECT_EQ(read_text("10,100\n", "", Format::xy).error().message(),
              "xy: no rows of numbers in 1 lines");
}

TEST(ReadMeasurement, MissingFileCarriesTheOsError) {
    const auto result = read_measurement(std::string("/nonexistent/scan.xy"), std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ScanError::Kind::Io);
    EXPECT_EQ(result.error().io().os_error(), ENOENT);
}

}  // namespace
}  // namespace difrak::scans
