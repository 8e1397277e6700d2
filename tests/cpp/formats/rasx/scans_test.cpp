/*
 * Tests the multi-scan rasx reader, which turns each numbered DataN/ProfileN.txt of an archive
 * into a Scan ordered by N. It fills scan and file metadata from the matching conditions XML and
 * from root.xml. Archives are built in memory: conditions and scan_information assemble conditions
 * documents from fragments, and map_archive builds a large many-profile archive whose reading is
 * compared across thread counts through read_rasx_on. Failures are checked for kind, message and
 * their Where, which names the entry and a line or byte inside it. Real files are also checked
 * against the single-profile parse_rasx, and against read_measurement, which settles the axis.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "helpers.hpp"
#include "formats/rasx/pattern.hpp"
#include "formats/rasx/scans.hpp"
#include "formats/readers.hpp"
#include "front/read_measurement.hpp"
#include "zip_builder.hpp"

namespace difrak::scans {
namespace {

using testing::ZipEntry;

// A deflated entry; with `crc`, one whose directory states that CRC-32 instead of the right one.
ZipEntry entry(std::string name, std::string data, std::optional<std::uint32_t> crc = std::nullopt) {
    ZipEntry out;
    out.name = std::move(name);
    out.data = std::move(data);
    out.crc = crc;
    return out;
}

// A name and its text only, for archives where every entry is deflated with a correct CRC.
struct Named {
    std::string name;
    std::string data;
};

// Shadows testing::build_zip for lists of Named, turning each into a default deflated entry.
std::string build_zip(const std::vector<Named>& entries) {
    std::vector<ZipEntry> out;
    for (const Named& e : entries) out.push_back(entry(e.name, e.data));
    return testing::build_zip(out);
}

ScanResult read(const std::string& bytes) {
    // The span only refers to the string's bytes, so bytes must stay alive for the whole call.
    return read_rasx(ByteSource::memory(std::span(bytes.data(), bytes.size())));
}

std::string conditions(std::string_view scan_information, std::string_view general = "",
                       std::string_view generator = "", std::string_view axes = "") {
    // The fragments are spliced in unescaped, so each must be well-formed XML itself. The empty
    // Comment element is why a reading gives no comment metadata. The RAS header holds a single
    // pair, which map_conditions pads later.
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
           "<MeasurementConditions xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n"
           "<GeneralInformation>" + std::string(general) + "<Comment /></GeneralInformation>\r\n"
           "<HWConfigurations><Categories><Category Name=\"Detector\" SelectedUnit=\"D\" />"
           "</Categories><XrayGenerator>" + std::string(generator) + "</XrayGenerator>"
           "</HWConfigurations>\r\n<Axes>" + std::string(axes) + "</Axes>\r\n"
           "<ScanInformation>" + std::string(scan_information) + "</ScanInformation>\r\n"
           "<RASHeader><Pair><string>*KEY</string><string>value</string></Pair></RASHeader>\r\n"
           "</MeasurementConditions>";
}

std::string scan_information(std::string_view axis, std::string_view mode, std::string_view speed,
                             std::string_view speed_unit, std::size_t count) {
    // Start 10, Stop 10.02 and Step 0.01 are fixed, and DataCount sets how many rows the profile
    // must have. With SpeedUnit sec, the speed itself becomes time_per_step, so "1.20" gives 1.2.
    return "<AxisName>" + std::string(axis) + "</AxisName><Mode>" + std::string(mode) +
           "</Mode><Start>10.0000</Start><Stop>10.0200</Stop><Step>0.0100</Step><Speed>" +
           std::string(speed) + "</Speed><SpeedUnit>" + std::string(speed_unit) +
           "</SpeedUnit><PositionUnit>deg</PositionUnit><IntensityUnit>counts</IntensityUnit>"
           "<StartTime>2021-05-05T10:35:31Z</StartTime><EndTime>2021-05-05T12:24:50Z</EndTime>"
           "<DataCount>" + std::to_string(count) + "</DataCount>";
}

// The reader maps these to wavelength, wavelength_ka2, wavelength_kb, anode, voltage_kv and
// current_ma, and keeps WaveType under its own name.
const std::string kGenerator =
    "<TargetName>Cu</TargetName><WaveType>Ka1</WaveType><Current>200</Current>"
    "<CurrentUnit>mA</CurrentUnit><Voltage>45</Voltage><VoltageUnit>kV</VoltageUnit>"
    "<WavelengthKbeta>1.392246</WavelengthKbeta><WavelengthKalpha1>1.540593</WavelengthKalpha1>"
    "<WavelengthKalpha2>1.544414</WavelengthKalpha2>";

// The escaped ampersand checks that entities are decoded; the sample reads back as "Si & Ge".
const std::string kGeneral =
    "<Operator>Administrator</Operator><SampleName>Si &amp; Ge</SampleName>"
    "<SystemName>SmartLab</SystemName>";

// A profile as the instrument writes it: a byte-order mark, tabs, CRLF.
std::string profile(const std::vector<std::string>& rows) {
    std::string out = "\xEF\xBB\xBF";
    for (const std::string& row : rows) out += row + "\r\n";
    return out;
}

double number(const Meta& meta, std::string_view key) {
    // A missing key or one of another type records a failure but returns NaN, so the test goes on.
    // The NaN also fails any EXPECT_EQ it is compared with.
    const MetaValue* value = meta.find(key);
    if (value == nullptr || !std::holds_alternative<double>(*value)) {
        ADD_FAILURE() << "no number under " << key;
        return std::nan("");
    }
    return std::get<double>(*value);
}

std::string text(const Meta& meta, std::string_view key) {
    // The same as number, for text values; an empty string is returned on failure.
    const MetaValue* value = meta.find(key);
    if (value == nullptr || !std::holds_alternative<std::string>(*value)) {
        ADD_FAILURE() << "no text under " << key;
        return {};
    }
    return std::get<std::string>(*value);
}

TEST(ScanRasx, ProfilesInTheOrderOfTheirNumber) {
    std::vector<Named> entries;
    // Profiles are added as 10, 2, 0, 1, and every y of profile n is n. The expected y order 0, 1,
    // 2, 10 shows they are sorted by number, not by archive order, and not as strings, where 10
    // would come before 2.
    for (int n : {10, 2, 0, 1}) {
        const std::string i = std::to_string(n);
        entries.push_back({"Data" + i + "/Profile" + i + ".txt",
                           profile({"1.0\t" + i + "\t1", "2.0\t" + i + "\t1"})});
    }
    // root.xml lists only Data0, yet all four profiles are read; its Version attribute becomes
    // rasx_version.
    entries.push_back({"root.xml", "<?xml version=\"1.0\"?><Root Version=\"1.1.0.0\"><Data0/></Root>"});
    // A file in a Data folder that is not a profile adds no scan.
    entries.push_back({"Data3/Image3.bin", "not a profile"});
    const auto result = read(build_zip(entries));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->format, Format::rasx);
    ASSERT_EQ(result->scans.size(), 4u);
    const double order[] = {0, 1, 2, 10};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(result->scans[i].x, (std::vector<double>{1, 2}));
        EXPECT_EQ(result->scans[i].y, (std::vector<double>{order[i], order[i]}));
        EXPECT_FALSE(result->scans[i].e);
        EXPECT_FALSE(result->scans[i].axis);  // no conditions
    }
    EXPECT_EQ(text(result->meta, "rasx_version"), "1.1.0.0");
}

TEST(ScanRasx, TheThirdColumnIsTheAttenuatorCoefficient) {
    const auto with_rows = [](const std::vector<std::string>& rows) {
        return read(build_zip({{"Data0/Profile0.txt", profile(rows)}}));
    };
    // The middle row's third field, 120.5, multiplies its intensity: y = 7.5 * 120.5 = 903.75. The
    // coefficients of every row are kept in the scan's metadata.
    const auto attenuated = with_rows({"10.00\t5\t1", "10.01\t7.5\t120.5", "10.02\t9\t1"});
    ASSERT_TRUE(attenuated) << attenuated.error().message();
    const Scan& scan = attenuated->scans[0];
    EXPECT_EQ(scan.y, (std::vector<double>{5, 7.5 * 120.5, 9}));
    EXPECT_FALSE(scan.e);
    const MetaValue* kept = scan.meta.find("attenuator_coefficients");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::get<std::vector<double>>(*kept), (std::vector<double>{1, 120.5, 1}));
    // All ones, or no third column: nothing to keep.
    for (const auto& rows : {std::vector<std::string>{"1 2 1", "2 3 1"},
                             std::vector<std::string>{"1 2", "", "  2 3  "}}) {
        const auto plain = with_rows(rows);
        ASSERT_TRUE(plain) << plain.error().message();
        EXPECT_EQ(plain->scans[0].y, (std::vector<double>{2, 3}));
        EXPECT_EQ(plain->scans[0].meta.find("attenuator_coefficients"), nullptr);
    }
}

TEST(ScanRasx, ConditionsGiveTheAxisAndTheMetadata) {
    // Omega keeps its Position despite its Offset, and the scan axis TwoThetaOmega is left out. Of
    // the three IS axes, "1.000mm" has no unit and the later "2" is passed over, so the value is
    // 1. Temp in C becomes temperature, with 273.15 added.
    const std::string axes =
        "<Axis Name=\"Omega\" Unit=\"deg\" Offset=\"1\" Position=\"24.6185\" State=\"Fixed\" />"
        "<Axis Name=\"TwoThetaOmega\" Unit=\"deg\" Position=\"48.74\" State=\"Scan\" />"
        "<Axis Name=\"IS\" Unit=\"\" Position=\"1.000mm\" />"
        "<Axis Name=\"IS\" Unit=\"mm\" Position=\"1.000000\" />"
        "<Axis Name=\"IS\" Unit=\"mm\" Position=\"2\" />"
        "<Axis Name=\"Temp\" Unit=\"C\" Position=\"550\" />";
    // Folder 0 uses the MesurementConditions spelling and folder 1 the correct one; both are read.
    const std::string archive = build_zip({
        {"Data0/Profile0.txt", profile({"10.00\t1\t1", "10.01\t2\t1", "10.02\t3\t1"})},
        {"Data0/MesurementConditions0.xml",
         conditions(scan_information("TwoThetaOmega", "CONTINUOUS", "0.5000", "deg/min", 3),
                    kGeneral, kGenerator, axes)},
        {"Data1/Profile1.txt", profile({"10.00\t1\t1"})},
        {"Data1/MeasurementConditions1.xml",  // the correct spelling
         conditions(scan_information("TwoTheta", "STEP", "1.20", "sec", 1),
                    "<Operator>Other</Operator><SampleName>Si &amp; Ge</SampleName>", kGenerator)},
    });
    const auto result = read(archive);
    ASSERT_TRUE(result) << result.error().message();
    const Meta& meta = result->meta;
    EXPECT_EQ(number(meta, "wavelength"), 1.540593);
    EXPECT_EQ(number(meta, "wavelength_ka2"), 1.544414);
    EXPECT_EQ(number(meta, "wavelength_kb"), 1.392246);
    // Only the three wavelengths are given, so no ratio is derived.
    EXPECT_EQ(meta.find("ka2_ka1_ratio"), nullptr);  // the conditions state none
    EXPECT_EQ(text(meta, "anode"), "Cu");
    EXPECT_EQ(text(meta, "WaveType"), "Ka1");
    EXPECT_EQ(number(meta, "voltage_kv"), 45);
    EXPECT_EQ(number(meta, "current_ma"), 200);
    EXPECT_EQ(text(meta, "sample"), "Si & Ge");
    EXPECT_EQ(text(meta, "operator"), "Administrator");
    EXPECT_EQ(text(meta, "instrument"), "SmartLab");
    EXPECT_EQ(meta.find("comment"), nullptr);  // empty in the file

    const Scan& first = result->scans[0];
    EXPECT_EQ(first.axis, "TwoThetaOmega");  // as written; read_measurement settles it
    EXPECT_EQ(first.unit, "deg");
    EXPECT_EQ(text(first.meta, "Mode"), "CONTINUOUS");
    EXPECT_EQ(text(first.meta, "IntensityUnit"), "counts");
    EXPECT_EQ(text(first.meta, "y_unit"), "counts");
    EXPECT_EQ(number(first.meta, "Start"), 10);
    EXPECT_EQ(number(first.meta, "Stop"), 10.02);
    EXPECT_EQ(number(first.meta, "Step"), 0.01);
    EXPECT_EQ(number(first.meta, "Speed"), 0.5);
    EXPECT_EQ(text(first.meta, "SpeedUnit"), "deg/min");
    EXPECT_EQ(text(first.meta, "started"), "2021-05-05T10:35:31Z");
    // A 0.01 deg step at 0.5 deg/min gives 0.01 / 0.5 * 60 = 1.2 seconds per step.
    EXPECT_EQ(number(first.meta, "time_per_step"), 0.01 / 0.5 * 60.0);
    EXPECT_EQ(number(first.meta, "Omega"), 24.6185);
    EXPECT_EQ(first.meta.find("TwoThetaOmega"), nullptr);  // the scan axis is x
    EXPECT_EQ(number(first.meta, "IS"), 1);                 // the first with a number and a unit
    EXPECT_EQ(number(first.meta, "temperature"), 550 + 273.15);
    EXPECT_EQ(first.meta.find("operator"), nullptr);

    // File metadata comes from the first profile's conditions. A later scan keeps in its own meta
    // only the values that differ from the file's, such as operator, and repeats none that match.
    const Scan& second = result->scans[1];
    EXPECT_EQ(second.axis, "TwoTheta");
    EXPECT_EQ(number(second.meta, "time_per_step"), 1.2);
    EXPECT_EQ(text(second.meta, "operator"), "Other");  // differs from the file's
    EXPECT_EQ(second.meta.find("sample"), nullptr);     // the same as the file's
    EXPECT_EQ(second.meta.find("wavelength"), nullptr);
}

// Rows that the one-pass path leaves to the field rules read as those rules say.
TEST(ScanRasx, RowsOfAnyWhiteSpaceAndNumberSyntax) {
    // The rows hold non-breaking spaces, an overflowing exponent, a vertical tab, padding with
    // coefficient 2, a row with no third field, and a nan intensity.
    const auto result = read(build_zip({{"Data0/Profile0.txt",
                                         profile({"1\xC2\xA0" "2\xC2\xA0" "1", "2 1e400 1", "3\v4",
                                                  " 5\t6\t2 ", "6\t-0.5e-1", "7 nan 1"})}}));
    ASSERT_TRUE(result) << result.error().message();
    const Scan& scan = result->scans.at(0);
    EXPECT_EQ(scan.x, (std::vector<double>{1, 2, 3, 5, 6, 7}));
    ASSERT_EQ(scan.y.size(), 6u);
    EXPECT_EQ(scan.y[0], 2);
    // 1e400 overflows a double and reads as infinity rather than failing the row.
    EXPECT_EQ(scan.y[1], std::numeric_limits<double>::infinity());
    EXPECT_EQ(scan.y[2], 4);
    // The row " 5\t6\t2 " carries coefficient 2, so y = 6 * 2 = 12.
    EXPECT_EQ(scan.y[3], 12);
    EXPECT_EQ(scan.y[4], -0.05);
    EXPECT_TRUE(std::isnan(scan.y[5]));
}

TEST(ScanRasx, DamagedArchivesFailNamingTheEntry) {
    const std::string good_profile = profile({"1\t2\t1", "2\t3\t1"});
    // Builds the expected Where: an entry name, with an optional line or byte inside it.
    const auto in = [](std::string entry, Where inside = {}) { return Where::in_entry(std::move(entry), inside); };
    const std::string profile_name = "Data0/Profile0.txt";
    const std::string conditions_name = "Data0/MesurementConditions0.xml";
    // Profile errors point at a 1-based line, XML errors at a byte offset in the entry, and a
    // count mismatch at the entry alone. Unlike the single-profile reader, a fourth field or a
    // lone field fails the whole read.
    const struct {
        std::vector<Named> entries;
        std::string message;
        Where where;
    } cases[] = {
        {{{profile_name, good_profile}, {conditions_name, conditions(scan_information("TwoTheta", "STEP", "1", "sec", 3))}},
         "rasx: 2 rows where the conditions count 3 (entry 'Data0/Profile0.txt')", in(profile_name)},
        {{{profile_name, profile({"1\t2\t1", "2\tx\t1"})}},
         "rasx: not a row of two or three numbers (entry 'Data0/Profile0.txt', line 2)",
         in(profile_name, Where::at_line(2))},
        {{{profile_name, profile({"1\t2\t1\t4"})}},
         "rasx: not a row of two or three numbers (entry 'Data0/Profile0.txt', line 1)",
         in(profile_name, Where::at_line(1))},
        {{{profile_name, profile({"1"})}},
         "rasx: not a row of two or three numbers (entry 'Data0/Profile0.txt', line 1)",
         in(profile_name, Where::at_line(1))},
        {{{profile_name, "1\t2\t1\r\n\xFF\t3\r\n"}},
         "rasx: stream did not contain valid UTF-8 (entry 'Data0/Profile0.txt', line 2)",
         in(profile_name, Where::at_line(2))},
        {{{profile_name, good_profile}, {conditions_name, "<MeasurementConditions><ScanInformation>"}},
         "rasx: the document ends inside <ScanInformation> (entry 'Data0/MesurementConditions0.xml', byte 40)",
         in(conditions_name, Where::at_byte(40))},
        {{{profile_name, good_profile}, {conditions_name, "<MeasurementConditions></Other>"}},
         "rasx: XML error: ill-formed document: expected `</MeasurementConditions>`, but `</Other>` was found "
         "(entry 'Data0/MesurementConditions0.xml', byte 23)",
         in(conditions_name, Where::at_byte(23))},
        {{{profile_name, good_profile},
          {conditions_name, "<MeasurementConditions><Axes><Axis Name=\"Omega\" Unit=deg/></Axes>"}},
         "rasx: XML error: attribute value must be enclosed in `\"` or `'` (entry "
         "'Data0/MesurementConditions0.xml', byte 53)",
         in(conditions_name, Where::at_byte(53))},
        {{{"Data0/Image0.bin", "binary"}, {"root.xml", "<Root/>"}},
         "rasx: no profile (DataN/ProfileN.txt) in the archive", {}},
        {{{profile_name, good_profile}, {"root.xml", "<Root Version=1/>"}},
         "rasx: XML error: attribute value must be enclosed in `\"` or `'` (entry 'root.xml', byte 14)",
         in("root.xml", Where::at_byte(14))},
        {{{profile_name, good_profile}, {"root.xml", "<Root Version=\"&deg;\"/>"}},
         "rasx: XML error: unrecognized entity `deg` (entry 'root.xml', byte 16)", in("root.xml", Where::at_byte(16))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto result = read(build_zip(c.entries));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), ScanError::Kind::Format);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(result.error().where(), c.where);
    }
    // Where the inflated data fail their checksum: found at the end, after the last line.
    const auto checksum = read(testing::build_zip({entry(profile_name, good_profile, 0x12345678)}));
    ASSERT_FALSE(checksum);
    EXPECT_EQ(checksum.error().message(), "rasx: Invalid checksum (entry 'Data0/Profile0.txt', line 3)");
    const auto not_zip = read("this is no archive");
    ASSERT_FALSE(not_zip);
    EXPECT_EQ(not_zip.error().message(), "rasx: invalid Zip archive: Could not find EOCD");
    // Input with no Zip structure has no entry to point at, so its Where is empty.
    EXPECT_TRUE(not_zip.error().where().empty());
}

// --- Many profiles: read on several threads ------------------------------------------------

// A map of `count` profiles of kMapRows rows, each with conditions padded, as the instrument's
// are, by a long RAS header: more than a megabyte inflated, which is read on several threads.
constexpr std::size_t kMapProfiles = 48;
constexpr std::size_t kMapRows = 60;

// Forty multi-line Axis elements with positions k + n + 0.5, and an Omega stepping 0.01 per
// profile, make each profile's metadata distinct. Four hundred extra RAS header pairs pad the
// document, so the whole map passes a megabyte inflated.
std::string map_conditions(std::size_t n, std::size_t rows = kMapRows) {
    std::string axes;
    for (int k = 0; k < 40; ++k) {
        axes += "\r\n    <Axis\r\n      Name=\"Axis" + std::to_string(k) + "\"\r\n      Unit=\"deg\"\r\n"
                "      Offset=\"0\"\r\n      Position=\"" + std::to_string(k + n) + ".5\"\r\n      State=\"Fixed\" />";
    }
    axes += "<Axis Name=\"Omega\" Unit=\"deg\" Position=\"" + std::to_string(17.5 + 0.01 * static_cast<double>(n)) + "\" />";
    std::string text = conditions(scan_information("TwoTheta", "STEP", "1.2", "sec", rows), kGeneral, kGenerator, axes);
    std::string pairs;
    for (int k = 0; k < 400; ++k) pairs += "<Pair><string>*MEAS_COND_AXIS_NAME-" + std::to_string(k) + "</string><string>Axis</string></Pair>\r\n";
    text.insert(text.find("</RASHeader>"), pairs);
    return text;
}

// Row i has x = 10 + 0.01 i and y = (37 i + 11 n) mod 1000, so y differs between profiles. For
// example, profile 2, row 1 gives 37 + 22 = 59.
std::string map_profile(std::size_t n, std::size_t rows = kMapRows) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < rows; ++i)
        lines.push_back(std::to_string(10 + 0.01 * static_cast<double>(i)) + "\t" + std::to_string((i * 37 + n * 11) % 1000) + "\t1");
    return profile(lines);
}

std::string profile_name(std::size_t n) { return "Data" + std::to_string(n) + "/Profile" + std::to_string(n) + ".txt"; }
// Uses the MesurementConditions spelling, which the reader accepts as
// ConditionsGiveTheAxisAndTheMetadata shows.
std::string conditions_name(std::size_t n) {
    return "Data" + std::to_string(n) + "/MesurementConditions" + std::to_string(n) + ".xml";
}

// The map's entries, each of which `change` may replace.
std::string map_archive(const std::function<void(ZipEntry&, std::size_t n)>& change = {}) {
    std::vector<ZipEntry> entries;
    std::size_t inflated = 0;
    for (std::size_t n = 0; n < kMapProfiles; ++n) {
        // Each profile is followed by its conditions, so archive order matches n. change sees each
        // entry before its size is counted.
        for (ZipEntry e : {entry(profile_name(n), map_profile(n)), entry(conditions_name(n), map_conditions(n))}) {
            if (change) change(e, n);
            inflated += e.data.size();
            entries.push_back(std::move(e));
        }
    }
    entries.push_back(entry("root.xml", "<Root Version=\"1.1.0.0\"/>"));
    // Fails the calling test without stopping it if the map shrinks below the size the existing
    // comment names.
    EXPECT_GT(inflated, std::size_t{1} << 20) << "too small to be read on several threads";
    return testing::build_zip(entries);
}

// Every reading of `bytes`: from memory and from a file, on one thread and on several.
std::vector<std::pair<std::string, ScanResult>> readings_of(const std::string& bytes) {
    // The temporary file stays until the function returns. Each read_rasx_on call returns its full
    // result first, so no reading outlives it.
    testing::TempFile file("map.rasx", bytes);
    std::vector<std::pair<std::string, ScanResult>> out;
    // The first pair stored is memory on one thread, which the tests take as the reference
    // reading.
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        const std::string on = " on " + std::to_string(threads) + " threads";
        out.emplace_back("memory" + on, read_rasx_on(ByteSource::memory(std::span(bytes.data(), bytes.size())), threads));
        auto source = ByteSource::open_file(file.path());
        if (!source) ADD_FAILURE() << source.error().text();
        else out.emplace_back("file" + on, read_rasx_on(std::move(*source), threads));
    }
    return out;
}

TEST(ScanRasxMap, EveryThreadCountReadsTheSame) {
    const auto readings = readings_of(map_archive());
    const auto& [first_how, first] = readings.front();
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_EQ(first->scans.size(), kMapProfiles);
    EXPECT_EQ(text(first->meta, "rasx_version"), "1.1.0.0");
    EXPECT_EQ(text(first->meta, "sample"), "Si & Ge");
    for (std::size_t n = 0; n < kMapProfiles; ++n) {
        const Scan& scan = first->scans[n];
        ASSERT_EQ(scan.y.size(), kMapRows);
        // Row 1's y is (37 + 11 n) mod 1000, which shows each scan came from its own profile; n =
        // 30 gives 367.
        EXPECT_EQ(scan.y[1], static_cast<double>((37 + n * 11) % 1000)) << n;
        EXPECT_EQ(number(scan.meta, "Axis0"), static_cast<double>(n) + 0.5) << n;
        // DOUBLE_EQ is used because the expected Omega is recomputed in binary, while the reader
        // parses std::to_string's six-decimal text.
        EXPECT_DOUBLE_EQ(number(scan.meta, "Omega"), 17.5 + 0.01 * static_cast<double>(n)) << n;
    }
    for (const auto& [how, reading] : readings) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(reading) << reading.error().message();
        // Every reading, the reference included, must match field by field, so neither thread
        // count nor source kind changes the result.
        EXPECT_EQ(reading->meta.entries(), first->meta.entries());
        ASSERT_EQ(reading->scans.size(), first->scans.size());
        for (std::size_t n = 0; n < reading->scans.size(); ++n) {
            const Scan& a = reading->scans[n];
            const Scan& b = first->scans[n];
            EXPECT_EQ(a.x, b.x) << n;
            EXPECT_EQ(a.y, b.y) << n;
            EXPECT_EQ(a.axis, b.axis) << n;
            EXPECT_EQ(a.unit, b.unit) << n;
            EXPECT_EQ(a.meta.entries(), b.meta.entries()) << n;
        }
    }
}

// A damaged profile or conditions entry in the middle or at the end of the map: every thread
// count refuses it with the text and place the one-thread reading gives, that of the first
// damaged profile in folder order when several are.
TEST(ScanRasxMap, TheFirstDamagedProfileInOrderFailsOnEveryThreadCount) {
    using Damage = std::function<void(ZipEntry&)>;
    // After the first line end past byte 100, four bytes are overwritten so that the row's
    // intensity is x.
    const Damage bad_row = [](ZipEntry& e) { e.data.replace(e.data.find("\r\n", 100) + 2, 4, "2\tx\t"); };
    // Flips the lowest bit of the stated CRC and leaves the data intact.
    const Damage bad_crc = [](ZipEntry& e) { e.crc = testing::crc_of(e.data) ^ 1; };
    // Cuts the text after its second-to-last line end, which drops the last row. The profile then
    // has one row fewer than DataCount.
    const Damage short_profile = [](ZipEntry& e) { e.data.resize(e.data.rfind("\r\n", e.data.size() - 3) + 2); };
    // Drops the quotes around the first Unit="deg" and pads with two spaces, so that later byte
    // offsets do not move.
    const Damage bad_attribute = [](ZipEntry& e) { e.data.replace(e.data.find("Unit=\"deg\""), 10, "Unit=deg  "); };
    // Ends the document just before </ScanInformation>, inside that element.
    const Damage cut_short = [](ZipEntry& e) { e.data.resize(e.data.find("</ScanInformation>")); };
    // Writes the deflated text with its first byte set to 0xFF, which corrupts the first block
    // header.
    const Damage bad_deflate = [](ZipEntry& e) { e.compressed = "\xFF" + testing::deflate_raw(e.data).substr(1); };
    // What the one-thread reading says of each damage, for profile n.
    using Expected = std::function<std::pair<std::string, Where>(std::size_t n)>;
    const Expected row = [](std::size_t n) {
        const std::string text = map_profile(n);
        // at is the start of the damaged row. The newlines before it plus one give its 1-based
        // line, and the byte-order mark adds no line.
        const auto at = static_cast<std::ptrdiff_t>(text.find("\r\n", 100) + 2);
        const auto line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1;
        return std::pair{"rasx: not a row of two or three numbers (entry '" + profile_name(n) + "', line " +
                             std::to_string(line) + ")",
                         Where::in_entry(profile_name(n), Where::at_line(line))};
    };
    const Expected checksum = [](std::size_t n) {
        // A wrong CRC is found after all kMapRows rows, so it is reported one line past the last.
        return std::pair{"rasx: Invalid checksum (entry '" + profile_name(n) + "', line " + std::to_string(kMapRows + 1) + ")",
                         Where::in_entry(profile_name(n), Where::at_line(kMapRows + 1))};
    };
    const Expected count = [](std::size_t n) {
        // With the last row cut, kMapRows - 1 rows meet the conditions' count of kMapRows. The
        // error names the entry without a line.
        return std::pair{"rasx: " + std::to_string(kMapRows - 1) + " rows where the conditions count " +
                             std::to_string(kMapRows) + " (entry '" + profile_name(n) + "')",
                         Where::in_entry(profile_name(n))};
    };
    const Expected attribute = [](std::size_t n) {
        // The offset of Unit="deg" plus 5 is the character after "Unit=", where a quote was
        // expected.
        const std::size_t byte = map_conditions(n).find("Unit=\"deg\"") + 5;
        return std::pair{"rasx: XML error: attribute value must be enclosed in `\"` or `'` (entry '" + conditions_name(n) +
                             "', byte " + std::to_string(byte) + ")",
                         Where::in_entry(conditions_name(n), Where::at_byte(byte))};
    };
    const Expected ends_inside = [](std::size_t n) {
        // The cut document ends where </ScanInformation> began, so that byte is reported.
        const std::size_t byte = map_conditions(n).find("</ScanInformation>");
        return std::pair{"rasx: the document ends inside <ScanInformation> (entry '" + conditions_name(n) + "', byte " +
                             std::to_string(byte) + ")",
                         Where::in_entry(conditions_name(n), Where::at_byte(byte))};
    };
    struct Damaged {
        std::size_t n;
        bool conditions;  // the conditions entry, else the profile
        Damage damage;
    };
    const struct {
        std::vector<Damaged> damaged;
        Expected expected;  // of the first; none where only the one-thread reading states it
    } cases[] = {
        {{{23, false, bad_row}}, row},
        {{{47, false, bad_row}}, row},
        {{{0, false, bad_crc}}, checksum},
        {{{47, false, bad_crc}}, checksum},
        {{{30, false, short_profile}}, count},
        {{{23, true, bad_attribute}}, attribute},
        {{{47, true, cut_short}}, ends_inside},
        {{{40, true, bad_deflate}}, {}},
        // Several damaged: the first in folder order, whatever its kind.
        {{{20, false, bad_row}, {30, true, bad_attribute}, {40, false, bad_crc}}, row},
        {{{30, true, cut_short}, {31, false, bad_row}, {46, true, bad_deflate}}, ends_inside},
        {{{46, false, short_profile}, {47, false, bad_row}}, count},
    };
    for (const auto& c : cases) {
        const Damaged& first_damaged = c.damaged.front();
        SCOPED_TRACE(std::to_string(first_damaged.n) + (first_damaged.conditions ? " conditions" : " profile"));
        const auto readings = readings_of(map_archive([&](ZipEntry& e, std::size_t n) {
            // An entry is damaged when its n and its kind, conditions or profile, match a Damaged
            // item. Several items damage several entries.
            for (const Damaged& d : c.damaged)
                if (d.n == n && (e.name == conditions_name(n)) == d.conditions) d.damage(e);
        }));
        // The reference is memory on one thread, being the first reading readings_of stores.
        const auto& one_thread = readings.front().second;
        ASSERT_FALSE(one_thread);
        const std::string entry =
            first_damaged.conditions ? conditions_name(first_damaged.n) : profile_name(first_damaged.n);
        if (c.expected) {
            const auto [message, where] = c.expected(first_damaged.n);
            EXPECT_EQ(one_thread.error().message(), message);
            EXPECT_EQ(one_thread.error().where(), where);
        } else {
            // A broken deflate stream is checked only by entry and by the inflater's words, whose
            // full text the case does not fix.
            EXPECT_EQ(one_thread.error().where().entry, entry);
            EXPECT_NE(one_thread.error().message().find("corrupt deflate stream"), std::string::npos)
                << one_thread.error().message();
        }
        // Every source and thread count must fail with the same kind, text and place. A worker
        // that reaches a later damaged profile first must not decide the error.
        for (const auto& [how, reading] : readings) {
            ASSERT_FALSE(reading) << how;
            EXPECT_EQ(reading.error().kind(), one_thread.error().kind()) << how;
            EXPECT_EQ(reading.error().message(), one_thread.error().message()) << how;
            EXPECT_EQ(reading.error().where(), one_thread.error().where()) << how;
        }
    }
}

TEST(ScanRasx, WithoutDataFoldersTheProfileDifrakWouldChoose) {
    // There is no DataN folder, and notes.txt lacks the Profile marker. scan/Profile.txt, listed
    // first, is the one profile read, giving one scan.
    const std::string archive = build_zip({{"notes.txt", "1 2\n"},
                                           {"scan/Profile.txt", profile({"5\t6\t1", "7\t8\t1"})},
                                           {"other/Profile9.txt", profile({"1\t1\t1"})}});
    const auto ours = read(archive);
    ASSERT_TRUE(ours) << ours.error().message();
    ASSERT_EQ(ours->scans.size(), 1u);
    // parse_rasx reads one profile from the same bytes, and the single scan must equal it.
    const auto difraks = parse_rasx(ByteSource::memory(std::span(archive.data(), archive.size())));
    ASSERT_TRUE(difraks);
    EXPECT_EQ(ours->scans[0].x, difraks->x);
    EXPECT_EQ(ours->scans[0].y, difraks->y);
}

TEST(ScanRasx, EveryPrefixOfAnArchiveFails) {
    const std::string archive = build_zip({
        {"Data0/Profile0.txt", profile({"10.00\t1\t1", "10.01\t2\t1", "10.02\t3\t1"})},
        {"Data0/MesurementConditions0.xml",
         conditions(scan_information("TwoTheta", "STEP", "1", "sec", 3), kGeneral, kGenerator)},
        {"root.xml", "<Root Version=\"1.1.0.0\"/>"},
    });
    ASSERT_TRUE(read(archive));
    // Every strict prefix must fail; no cut point may yield a partial or empty success.
    for (std::size_t n = 0; n < archive.size(); ++n)
        ASSERT_FALSE(read(archive.substr(0, n))) << n;
}

// ---- the real files --------------------------------------------------------------------------

struct RealCase {
    const char* file;
    std::size_t scans;
    std::size_t points;  // of the first scan
    const char* axis;         // as the conditions name it
    const char* mode;         // the coupled scan's mode read_measurement gives, or ""
    double first_x, last_x, first_y, last_y;  // of the first scan
};

// An empty mode marks a scan on 2θ alone, for which read_measurement sets no scan_mode.
constexpr RealCase kRealCases[] = {
    {"gsasii_Sample_Repeated_Measurement.rasx", 1, 121, "TwoThetaTheta", "2Theta-Theta", 127.4, 128.0, 704,
     771},
    {"nomad_Omega-2Theta_scan_high_temperature.rasx", 1, 1042, "TwoThetaOmega", "2Theta-Omega", 44.0,
     48.9968, 2.16424083709717, 0},
    {"nomad_RSM_111_sdd350_401profiles.rasx", 401, 301, "TwoTheta", "", 36.544, 42.544, 0, 0},
    {"nomad_TwoTheta_scan_powder.rasx", 1, 2726, "TwoTheta", "", 10.0, 119.0, 170.55354309082,
     13.8521060943604},
    {"readersxrd_ZnO-ALD-training_001_1_0-000_0-000.rasx", 1, 7001, "TwoThetaTheta", "2Theta-Theta", 20.0,
     90.0, 253, 15},
    {"rigakuXRD_RM20220915Si01.rasx", 1, 2151, "TwoThetaTheta", "2Theta-Theta", 8.5, 30.0, 591, 524},
};

TEST(ScanRasxReal, EveryProfileOfEveryArchive) {
    for (const RealCase& c : kRealCases) {
        SCOPED_TRACE(c.file);
        DIFRAK_REAL_FILE(path, "rasx/" + std::string(c.file));
        auto source = ByteSource::open_file(path);
        ASSERT_TRUE(source);
        const auto result = read_rasx(std::move(*source));
        ASSERT_TRUE(result) << result.error().message();
        ASSERT_EQ(result->scans.size(), c.scans);
        const Scan& first = result->scans[0];
        ASSERT_EQ(first.x.size(), c.points);
        EXPECT_EQ(first.axis, c.axis);
        EXPECT_EQ(first.unit, "deg");
        EXPECT_EQ(first.x.front(), c.first_x);
        EXPECT_EQ(first.x.back(), c.last_x);
        EXPECT_EQ(first.y.front(), c.first_y);
        EXPECT_EQ(first.y.back(), c.last_y);
        EXPECT_EQ(first.meta.find("attenuator_coefficients"), nullptr);  // all 1
        for (const Scan& s : result->scans) {
            EXPECT_EQ(s.x.size(), s.y.size());
            EXPECT_FALSE(s.e);
            // Each scan of every real file yields a positive time_per_step from its conditions.
            EXPECT_GT(number(s.meta, "time_per_step"), 0);
            EXPECT_EQ(text(s.meta, "y_unit"), "counts");
        }
        EXPECT_EQ(number(result->meta, "wavelength"), 1.540593);
        EXPECT_EQ(number(result->meta, "wavelength_ka2"), 1.544414);
        EXPECT_EQ(text(result->meta, "anode"), "Cu");
        EXPECT_EQ(text(result->meta, "rasx_version"), "1.1.0.0");
        EXPECT_FALSE(text(result->meta, "operator").empty());

        // Settled: every archive here was scanned on 2θ, coupled or not.
        const auto settled = read_measurement(path, std::nullopt);
        ASSERT_TRUE(settled) << settled.error().message();
        for (const Scan& s : settled->scans) {
            EXPECT_EQ(s.axis, "2theta");
            EXPECT_EQ(s.unit, "deg");
            EXPECT_EQ(text(s.meta, "axis_label"), c.axis);
            if (*c.mode)
                EXPECT_EQ(text(s.meta, "scan_mode"), c.mode);
            else
                EXPECT_EQ(s.meta.find("scan_mode"), nullptr);
        }
    }
}

TEST(ScanRasxReal, TheMapStepsOmegaFromProfileToProfile) {
    DIFRAK_REAL_FILE(path, "rasx/nomad_RSM_111_sdd350_401profiles.rasx");
    auto source = ByteSource::open_file(path);
    ASSERT_TRUE(source);
    const auto result = read_rasx(std::move(*source));
    ASSERT_TRUE(result) << result.error().message();
    // Omega rises 0.01 from profile to profile: 17.702 + 400 * 0.01 = 21.702 for the last of the
    // 401.
    EXPECT_EQ(number(result->scans[0].meta, "Omega"), 17.702);
    EXPECT_EQ(number(result->scans[1].meta, "Omega"), 17.712);
    EXPECT_EQ(number(result->scans[400].meta, "Omega"), 21.702);
    EXPECT_EQ(text(result->scans[400].meta, "started"), "2021-05-05T14:35:55Z");
    EXPECT_EQ(number(result->scans[0].meta, "time_per_step"), 1.2);
    // DataType lands in the file metadata, not in any scan's.
    EXPECT_EQ(text(result->meta, "DataType"), "RAS_3DE_RSM");
    for (const Scan& s : result->scans) ASSERT_EQ(s.x.size(), 301u);
}

TEST(ScanRasxReal, TheFirstProfileIsDifraks) {
    for (const RealCase& c : kRealCases) {
        SCOPED_TRACE(c.file);
        DIFRAK_REAL_FILE(path, "rasx/" + std::string(c.file));
        const std::string bytes = testing::slurp(path);
        const auto ours = read(bytes);
        ASSERT_TRUE(ours) << ours.error().message();
        const auto difraks = parse_rasx(ByteSource::memory(std::span(bytes.data(), bytes.size())));
        ASSERT_TRUE(difraks);
        // Every coefficient of the real files is 1: y is the intensity column as difrak reads it.
        EXPECT_EQ(ours->scans[0].x, difraks->x);
        EXPECT_EQ(ours->scans[0].y, difraks->y);
    }
}

TEST(ScanRasxReal, EveryPrefixFails) {
    DIFRAK_REAL_FILE(path, "rasx/gsasii_Sample_Repeated_Measurement.rasx");
    const std::string bytes = testing::slurp(path);
    // Unlike the prefix check in pattern_test, only failure is required here, not a particular
    // kind.
    for (std::size_t n = 0; n < bytes.size(); ++n) ASSERT_FALSE(read(bytes.substr(0, n))) << n;
}

}  // namespace
}  // namespace difrak::scans
