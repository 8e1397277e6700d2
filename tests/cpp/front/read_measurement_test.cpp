/*
 * Tests how measurements are recognised and read, through detect_format and read_measurement. A
 * table test feeds leading bytes and a file name to detection and checks the chosen Format, or
 * none. The reader tests cover several things: the wording of format errors, how a named format
 * overrides detection, OS errors for missing files, and that a file reads the same as its bytes
 * from memory. That sameness is checked on both sides of the size where files stop being read
 * whole, and for files whose size reads zero. The two helpers at the top build the byte spans and
 * memory sources that the tests share.
 */
#include "front/read_measurement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "helpers.hpp"

namespace difrak::scans {
namespace {

// Views the head's bytes as a span, so string_view literals keep any embedded NUL bytes that a
// plain C string would cut off.
std::optional<Format> detect(std::string_view head, std::string_view name) {
    return detect_format(std::span(head.data(), head.size()), name);
}

// Reads from memory. With format left as nullopt, detection decides from the contents and the
// name; passing a format forces that reader.
ScanResult read_text(std::string_view text, std::string_view name,
                     std::optional<Format> format = std::nullopt) {
    return read_measurement(ByteSource::memory(std::span(text.data(), text.size())), name, format);
}

// One row of the detection table; an expected nullopt means neither the contents nor the name pick
// a format.
struct DetectCase {
    std::string_view head;
    std::string_view name;
    std::optional<Format> expected;
};

TEST(DetectFormat, ContentsFirstThenTheName) {
    using namespace std::string_view_literals;
    // The table shows the precedence. Header markers win over the name ("V5RD" under scan.raw
    // stays philips_rd), while for plain numeric rows the name decides ("10 100 5" is xye unnamed,
    // xy as a.xy). Three-number first lines are step headers only when the range is a whole number
    // of steps. For example, (143.000 - 25.000) / 0.025 = 4720 steps is accepted, but 143.007
    // gives about 4720.28 and is refused. Empty bytes pick nothing unless the name does, as
    // empty.csv does.
    const DetectCase cases[] = {
        {"RAW1.01\0\0\0"sv, "", Format::bruker_raw},
        {"RAW4.00"sv, "scan.dat", Format::bruker_raw},
        {"RAW2\x01\0"sv, "", Format::bruker_raw},
        {"RAW \x10\0"sv, "", Format::bruker_raw},
        {"RAW_1.06Powdat\0\0"sv, "a.raw", Format::stoe_raw},
        {"V3RD\0\0\0"sv, "", Format::philips_rd},
        {"V5RD"sv, "scan.raw", Format::philips_rd},
        {"\x01\x02"sv, "scan.rd", Format::philips_rd},
        {"*TYPE\t\t=  Raw\r\n*CLASS\t\t=  ASCII CLASS\r\n"sv, "scan.xy", Format::rigaku_dat},
        {"SampleIdent,ZEOLITE ,/\r\nTitle1,x,/\r\n"sv, "", Format::philips_udf},
        // A UDF's counts alone are no columns: only its name says.
        {"    6234,    6185,    5969,    6129,    6199,    5988,    6046,    5922\n"sv, "a.udf",
         Format::philips_udf},
        {"    6234,    6185,    5969,    6129,    6199,    5988,    6046,    5922\n"sv, "a.dat",
         std::nullopt},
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
        // Rows of numbers are columns only when they are steady rows of two or three.
        {"1.78897\n7.00\t3690\n7.02\t3816\n"sv, "Tutorial_04.xye", Format::xye},
        {"1.78897\n7.00\t3690\n7.02\t3816\n"sv, "", Format::xy},
        {"XYDATA title\nINTER 1.0 1.0 0 0\nTEMP 300.0\n 3001.589 27430 00238\n"
         " 3003.090 27454 00238\n"sv, "cecoal.dat", Format::fullprof},
        {"10 100 5\n\n# between\n11 110 6\n"sv, "", Format::xye},
        {"1680 -1.000 100.018 1 100000.0 0.0\n-10.0 0.1 157.9\n"
         " 0.8 0.3 0.3 0.7 0.3 0.7 0.6 1.0 0.9 0.7\n"sv, "D1A5.dat", Format::fullprof},
        {"25.000 0.025 143.000\n 32 39 32 32 32 28 38 36 53 31\n"sv, "ceo2.dat", Format::fullprof},
        {"20.00 0.010 99.00\n\n78.\n\n84.\n"sv, "", Format::fullprof},
        {"3.00 0.10 82.90 TEMP: 11.33\n4327. 4324. 4119.\n"sv, "", Format::fullprof},
        // The same shapes where the range is no whole number of steps: counts of nothing known.
        {"25.000 0.025 143.007\n 32 39 32 32 32 28 38 36 53 31\n"sv, "ceo2.dat", std::nullopt},
        {"1 2 3 4 5 6 7 8 9 10\n1 2 3 4 5 6 7 8 9 10\n"sv, "", std::nullopt},
        {"10 100\n10.5 101 3\n"sv, "", std::nullopt},
        {"10 100\n11;101\n"sv, "", std::nullopt},
        {"10 100\n11 101\nend\n"sv, "", std::nullopt},
        {"1 2 3 4\n"sv, "a.xy", Format::xy},  // the name still says
        // Semicolons between numbers with decimal commas: csv, never two comma-separated fields.
        {"Winkel;Intensit\xc3\xa4t\n10,05;1234,5\n10,10;1240,0\n"sv, "", Format::csv},
        {"10;1234\n"sv, "scan.txt", Format::csv},
        {""sv, "", std::nullopt},
        {""sv, "empty.csv", Format::csv},
    };
    // Streams the head and name into the failure message, so a failing row can be found in the
    // long table.
    for (const auto& c : cases) {
        EXPECT_EQ(detect(c.head, c.name), c.expected) << "head: " << c.head << " name: " << c.name;
    }
}

// Both empty and unrecognised text are Format errors, not Io errors; only the empty case has its
// own message, checked below.
TEST(ReadMeasurement, UnrecognisedAndEmptyInputsAreFormatErrors) {
    for (std::string_view text : {"", "hello world\n"}) {
        const auto result = read_text(text, "a.txt");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), ScanError::Kind::Format);
    }
    EXPECT_EQ(read_text("", "a.txt").error().message(), "the input is empty");
}

TEST(ReadMeasurement, RowsThatAreNoColumnsAreRefusedWithTheReason) {
    const std::string prefix =
        "the format is not recognised from the contents or the name; its rows of numbers are "
        "not columns of two or three (";
    const std::string suffix = "); name it with format=";
    const struct {
        std::string_view text;
        std::string_view reason;
    } cases[] = {
        {"D1A5 Title\n1680 -1.000 100.018 1 100000.0 0.0\n-10.0 0.1 157.9\n",
         "line 2 holds 6 numbers"},
        {"# free\n25.000 0.025 143.007\n 32 39 32 32 32 28 38 36 53 31\n",
         "line 2 holds 3 numbers, line 3 holds 10 numbers"},
        {"20.00 0.010 99.005\n\n78.\n", "line 1 holds 3 numbers, line 3 holds 1 number"},
        {"3.00 0.10 82.90 TEMP: 11.33\n", "line 1 holds numbers and text"},
        {"10 100\n11 101\nend\n", "line 1 holds 2 numbers, line 3 holds text"},
        {"10 100\n11,101\n", "line 1 holds 2 numbers, line 2 holds 2 numbers between other "
                              "separators"},
    };
    // Every text is read as scan.dat, an extension that names no format, so only the rows decide.
    for (const auto& c : cases) {
        const auto result = read_text(c.text, "scan.dat");
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().kind(), ScanError::Kind::Format);
        EXPECT_EQ(result.error().message(), prefix + std::string(c.reason) + suffix) << c.text;
    }
    // Named, the column reader reads what its row rule reads.
    const auto named = read_text("25.000 0.025 143.000\n 32 39 32 32\n", "ceo2.dat", Format::xy);
    ASSERT_TRUE(named) << named.error().message();
    EXPECT_EQ(named->scans[0].x, (std::vector<double>{25, 32}));
}

// Where only rows of numbers chose the column reader, its failure says that no format was
// recognised; where the name chose it, the reader speaks alone.
TEST(ReadMeasurement, AColumnReaderChosenByRowsAloneSaysSoWhenItFails) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += std::to_string(i) + " 100\n";
    text += "12 \xff\n";
    // Under scan.dat or no name, only the rows chose the reader, so the prefix is added. Under
    // scan.xy or scan.CSV, the name chose it, with the extension matched regardless of case, so
    // the reader's message stands alone.
    const struct {
        std::string_view name;
        std::string_view message;
    } cases[] = {
        {"scan.dat", "the format is not recognised from the contents or the name; read as xy: "
                     "stream did not contain valid UTF-8 (line 13)"},
        {"", "the format is not recognised from the contents or the name; read as xy: "
             "stream did not contain valid UTF-8 (line 13)"},
        {"scan.xy", "xy: stream did not contain valid UTF-8 (line 13)"},
        {"scan.CSV", "csv: stream did not contain valid UTF-8 (line 13)"},
    };
    for (const auto& c : cases) {
        const auto result = read_text(text, c.name);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
    // An explicit format counts as named even under scan.dat, so no prefix is added.
    EXPECT_EQ(read_text(text, "scan.dat", Format::xy).error().message(),
              "xy: stream did not contain valid UTF-8 (line 13)");
}

// The format argument beats the .xy extension; the result's format field reports the reader
// actually used.
TEST(ReadMeasurement, NamedFormatOverridesDetection) {
    const auto result = read_text("10 100\n11 101\n", "scan.xy", Format::csv);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->format, Format::csv);
    // Read as xy, a comma is no separator: the rows are not numbers.
    EXPECT_EQ(read_text("10,100\n", "", Format::xy).error().message(),
              "xy: no rows of numbers in 1 lines");
}

// A path that cannot exist yields an Io error that carries the errno, here ENOENT.
TEST(ReadMeasurement, MissingFileCarriesTheOsError) {
    const auto result = read_measurement(std::string("/nonexistent/scan.xy"), std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ScanError::Kind::Io);
    EXPECT_EQ(result.error().io().os_error(), ENOENT);
}

// Files up to 1 MiB are read whole and then from memory, larger ones through the file: on either
// side of that size, and empty, a file reads as its bytes do.
TEST(ReadMeasurement, AFileReadsAsItsBytesOnEitherSideOfTheWholeReadSize) {
    // kWhole is 2^20 = 1,048,576 bytes, the whole-read limit named above.
    constexpr std::size_t kWhole = std::size_t{1} << 20;
    std::string rows = "# 2theta counts\n";
    // Row i is "10+i" followed by "1" and i % 10; for example, i = 3 gives "13 13". Rows are added
    // until the text passes kWhole + 64, so every cut below falls inside it.
    for (int i = 0; rows.size() < kWhole + 64; ++i) rows += std::to_string(10 + i) + " 1" + std::to_string(i % 10) + "\n";
    // The header "# 2theta counts\n" is 16 bytes, so size 17 leaves a single row "1". Size 0 tests
    // the empty file, and the other three sizes straddle kWhole.
    for (const std::size_t size : {std::size_t{0}, std::size_t{17}, kWhole - 1, kWhole, kWhole + 1}) {
        // Cut anywhere: the last row may be cut short, read the same either way.
        std::string text = rows.substr(0, size);
        const difrak::testing::TempFile file("scan.xy", text);
        const auto from_file = read_measurement(file.path(), std::nullopt);
        // Passes the same name the temp file was created with, so both reads get the same name for
        // detection.
        const auto from_bytes = read_measurement(ByteSource::memory(text), "scan.xy", std::nullopt);
        // Both reads must fail or both succeed; on failure the messages must match, since either
        // outcome is legal for a cut row.
        ASSERT_EQ(static_cast<bool>(from_file), static_cast<bool>(from_bytes)) << size;
        if (!from_bytes) {
            EXPECT_EQ(from_file.error().message(), from_bytes.error().message()) << size;
            continue;
        }
        EXPECT_EQ(from_file->scans[0].x, from_bytes->scans[0].x) << size;
        EXPECT_EQ(from_file->scans[0].y, from_bytes->scans[0].y) << size;
    }
    // An empty file gives the same empty-input message as empty memory does.
    EXPECT_EQ(read_measurement(difrak::testing::TempFile("empty", "").path(), std::nullopt)
                  .error()
                  .message(),
              "the input is empty");
}

// A file whose size reads 0 may still hold bytes (the kernel's own files): they are read on.
TEST(ReadMeasurement, AFileWhoseSizeReadsZeroIsReadToItsEnd) {
    // Skips where /proc is absent, since the test relies on a file whose size reads 0 yet holds
    // text.
    if (!std::filesystem::exists("/proc/self/status")) GTEST_SKIP() << "no /proc";
    const auto result = read_measurement(std::string("/proc/self/status"), std::nullopt);
    // The status text is not rows of numbers, so the read still fails. The check is that it fails
    // as a Format error on its contents, not as an empty input.
    ASSERT_FALSE(result);
    // Read to its end: the refusal is about its contents, not an empty input.
    EXPECT_NE(result.error().message(), "the input is empty");
    EXPECT_EQ(result.error().kind(), ScanError::Kind::Format);
}

}  // namespace
}  // namespace difrak::scans
