// Philips UDF files written here in the shapes of the two writers seen: PC-APD (a comma before
// the closing '/', then a line holding the DOS end-of-file byte) and Dat2rit ("442/").

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helpers.hpp"
#include "front/read_measurement.hpp"
#include "formats/readers.hpp"
#include "meta_of.hpp"

namespace difrak::scans {
namespace {

using testing::evenly_spaced;
using testing::TempFile;

ScanResult read_text(std::string_view text) {
    return read_philips_udf(ByteSource::memory(std::span(text.data(), text.size())));
}

std::string message_of(const ScanResult& result) {
    return result ? std::string("(read)") : result.error().message();
}

constexpr std::string_view kHeader =
    "SampleIdent,ZEOLITE ,/\r\n"
    "Title1,PC-APD \xE9t\xE9,/\r\n"
    "Title2\r\n"
    "DiffrType,PW3710,/\r\n"
    "DiffrNumber,1,/\r\n"
    "Anode,Cu,/\r\n"
    "LabdaAlpha1, 1.54060,/\r\n"
    "LabdaAlpha2, 1.54439,/\r\n"
    "RatioAlpha21, 0.50000,/\r\n"
    "DivergenceSlit,Automatic, 12,/\r\n"
    "MonochromatorUsed,YES ,/\r\n"
    "GeneratorVoltage,  40,/\r\n"
    "TubeCurrent,  55,/\r\n"
    "FileDateTime,  21-Jan-2002,  10:07,/\r\n"
    "DataAngleRange,   2.0000,   2.4400,/\r\n"
    "ScanStepSize,    0.040,/\r\n"
    "ScanType,CONTINUOUS,/\r\n"
    "ScanStepTime,    5.00,/\r\n"
    "RawScan\r\n";

// Twelve counts, 2 to 2.44 by 0.04, in the PC-APD shape.
constexpr std::string_view kPcApdCounts =
    "     467,     456,     470,     488,     501,     470,     455,     430\r\n"
    "      66,      56,      45,      50,/\r\n"
    "\x1A\r\n";

const std::vector<double> kCounts = {467, 456, 470, 488, 501, 470, 455, 430, 66, 56, 45, 50};

TEST(ScanPhilipsUdf, HeaderKeysAndTheCountsOfItsRange) {
    const std::string text = std::string(kHeader) + std::string(kPcApdCounts);
    const auto result = read_text(text);
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(result->format, Format::philips_udf);
    ASSERT_EQ(result->scans.size(), 1u);
    const Scan& scan = result->scans[0];
    EXPECT_EQ(scan.y, kCounts);
    EXPECT_EQ(scan.x, evenly_spaced(2.0, 0.04, 12));
    EXPECT_EQ(scan.axis, "2Theta");
    EXPECT_EQ(scan.unit, "deg");
    EXPECT_EQ(meta_of<double>(scan.meta, "time_per_step"), 5.0);
    const Meta& meta = result->meta;
    // The common keys...
    EXPECT_EQ(meta_of<std::string>(meta, "sample"), "ZEOLITE");
    EXPECT_EQ(meta_of<std::string>(meta, "anode"), "Cu");
    EXPECT_EQ(meta_of<std::string>(meta, "instrument"), "PW3710");
    EXPECT_EQ(meta_of<double>(meta, "wavelength"), 1.5406);
    EXPECT_EQ(meta_of<double>(meta, "wavelength_ka2"), 1.54439);
    EXPECT_EQ(meta_of<double>(meta, "ka2_ka1_ratio"), 0.5);
    EXPECT_EQ(meta_of<double>(meta, "voltage_kv"), 40.0);
    EXPECT_EQ(meta_of<double>(meta, "current_ma"), 55.0);
    EXPECT_EQ(meta_of<std::string>(meta, "started"), "2002-01-21T10:07");
    // ...and every key under its own name: a number, a list of numbers, text (Windows-1252).
    EXPECT_EQ(meta_of<std::string>(meta, "SampleIdent"), "ZEOLITE");
    EXPECT_EQ(meta_of<std::string>(meta, "Title1"), "PC-APD \xC3\xA9t\xC3\xA9");
    EXPECT_FALSE(meta.find("Title2"));  // a bare key states nothing
    EXPECT_EQ(meta_of<double>(meta, "DiffrNumber"), 1.0);
    EXPECT_EQ(meta_of<std::vector<double>>(meta, "DataAngleRange"), (std::vector<double>{2.0, 2.44}));
    EXPECT_EQ(meta_of<std::string>(meta, "DivergenceSlit"), "Automatic, 12");
    EXPECT_EQ(meta_of<std::string>(meta, "MonochromatorUsed"), "YES");
    EXPECT_EQ(meta_of<std::string>(meta, "FileDateTime"), "21-Jan-2002, 10:07");
    EXPECT_EQ(meta_of<std::string>(meta, "ScanType"), "CONTINUOUS");

    // Detected by its first line, whatever the name.
    const auto detected = read_measurement(ByteSource::memory(std::span(text.data(), text.size())), "z.xy", {});
    ASSERT_TRUE(detected) << message_of(detected);
    EXPECT_EQ(detected->format, Format::philips_udf);
    EXPECT_EQ(detected->scans[0].axis, "2theta");
}

TEST(ScanPhilipsUdf, TheWaysACountBlockEnds) {
    const struct {
        std::string_view counts;
        std::string_view note;
    } cases[] = {
        {"467, 456, 470, 488, 501, 470, 455, 430\n66, 56, 45, 50/\n", "Dat2rit: the slash after the last count"},
        {"467, 456, 470, 488, 501, 470, 455, 430\n66, 56, 45, 50/", "no line end after the slash"},
        {"467,456,470,488,501,470,455,430,\n66,56,45,50,\n", "no slash, a comma at every row's end"},
        {"467 456 470 488 501 470 455 430\n66 56 45 50\n\x1A", "no slash, then the DOS end"},
        {"467, 456, 470, 488, 501, 470, 455, 430,\n66, 56, 45, 50,\n /\n\n", "the slash on a line of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const auto result = read_text(std::string(kHeader) + std::string(c.counts));
        ASSERT_TRUE(result) << message_of(result);
        EXPECT_EQ(result->scans[0].y, kCounts);
    }
}

TEST(ScanPhilipsUdf, DatesThatAreNoneAreKeptAsText) {
    for (const auto& [written, started] :
         {std::pair<std::string_view, std::optional<std::string>>{"  1-nov-:0,  21:06", std::nullopt},
          {"21-janv-2002,  10:07", std::nullopt},
          {"04-Mar-2010, 20:59:14", "2010-03-04T20:59:14"}}) {
        std::string text(kHeader);
        const std::string_view stated = "  21-Jan-2002,  10:07";
        text.replace(text.find(stated), stated.size(), written);
        const auto result = read_text(text + std::string(kPcApdCounts));
        ASSERT_TRUE(result) << message_of(result);
        const MetaValue* value = result->meta.find("started");
        EXPECT_EQ(value ? std::optional(std::get<std::string>(*value)) : std::nullopt, started) << written;
        EXPECT_TRUE(result->meta.find("FileDateTime"));
    }
}

TEST(ScanPhilipsUdf, DamagedFilesAreRefusedWithTheirPlace) {
    const std::string header(kHeader);
    const struct {
        std::string text;
        std::string_view message;
    } cases[] = {
        {header + "467, 456, 470, 488, 501, 470, 455, 430\n66, 56, 45,/\n",
         "philips_udf: the counts end after 11 of the 12 that DataAngleRange 2 to 2.44 in steps of 0.04 gives (line 21)"},
        {header + "467, 456, 470, 488, 501, 470, 455, 430\n66, 56, 45, 50, 51/\n",
         "philips_udf: more counts than the 12 that DataAngleRange 2 to 2.44 in steps of 0.04 gives (line 21)"},
        // Cut inside the last count: without its slash and its line end the scan is not whole.
        {header + "467, 456, 470, 488, 501, 470, 455, 430\n66, 56, 45, 50",
         "philips_udf: the last line of counts is cut: no '/' closes it and no line end (line 21)"},
        {header + "467, 456, 470, 488, 501, 470, 455, 430\n66, 56, 45, 50/ 7\n",
         "philips_udf: text after the '/' that closes the counts (line 21)"},
        {header + "467, 456, 470, 488, 501, 470, 455, 430\n66, 56, 45, 50/\nSampleIdent,again,/\n",
         "philips_udf: text after the '/' that closes the counts (line 22)"},
        {header + "467, 456, 4x0\n", "philips_udf: \"4x0\" is not a count (line 20)"},
        {std::string(header.substr(0, header.find("RawScan"))),
         "philips_udf: the header ends without the RawScan line"},
        {"SampleIdent,x,/\nScanStepSize,0.04,/\nRawScan\n1/\n",
         "philips_udf: the header before RawScan needs DataAngleRange,start,end,/ and ScanStepSize,step,/ (line 3)"},
        {"SampleIdent,x,/\nDataAngleRange,5,4,/\nScanStepSize,0.04,/\nRawScan\n1/\n",
         "philips_udf: DataAngleRange 5 to 4 in steps of 0.04 is no scan (line 4)"},
        {"SampleIdent,x,/\nDataAngleRange,5,6,/\nScanStepSize,0,/\nRawScan\n1/\n",
         "philips_udf: DataAngleRange 5 to 6 in steps of 0 is no scan (line 4)"},
        {"SampleIdent,x,/\n 12, 13, 14\n", "philips_udf: \"12, 13, 14\" is no header line Key,value,/ and no RawScan (line 2)"},
        {"Sample,x,/\n", "philips_udf: not a Philips UDF file: it does not start with SampleIdent (line 1)"},
        {"\n\n", "philips_udf: the input is empty"},
    };
    for (const auto& c : cases) {
        const auto result = read_text(c.text);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
    }
}

TEST(ScanPhilipsUdf, ACutFileFromAFileSourceIsRefusedToo) {
    // The last line's end is looked up in the input itself, which a file reads through a buffer.
    const std::string text = std::string(kHeader) + "467, 456, 470, 488, 501, 470, 455, 430\n66, 56, 45, 50";
    TempFile file("cut.udf", text);
    auto source = ByteSource::open_file(file.path());
    ASSERT_TRUE(source);
    const auto result = read_philips_udf(std::move(*source));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("no '/' closes it"), std::string::npos);
    TempFile whole("whole.udf", text + "\r\n");
    auto whole_source = ByteSource::open_file(whole.path());
    ASSERT_TRUE(whole_source);
    EXPECT_TRUE(read_philips_udf(std::move(*whole_source)));
}

}  // namespace
}  // namespace difrak::scans
