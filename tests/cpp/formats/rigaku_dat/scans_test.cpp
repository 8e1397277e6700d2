// Rigaku DAT files written here in the shape of RINT's (tabs before '=', CRLF, four values a
// line, the last line shorter).

#include <gtest/gtest.h>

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

// Calls the Rigaku DAT reader directly, without read_measurement, so the axis and unit come back
// as the file writes them.
ScanResult read_text(std::string_view text) {
    return read_rigaku_dat(ByteSource::memory(std::span(text.data(), text.size())));
}

// Turns a result into text for assertion messages; a success reads "(read)", so a case that was
// expected to fail shows why it did not.
std::string message_of(const ScanResult& result) {
    return result ? std::string("(read)") : result.error().message();
}

constexpr std::string_view kFileHeader =
    "*TYPE\t\t=  Raw\r\n"
    "*CLASS\t\t=  ASCII CLASS\r\n"
    "*SAMPLE\t\t=  ASZTK\r\n"
    "*COMMENT\t=  Qualitative (demo)\r\n"
    "*DATE\t\t=  25-Dec-97 19:12\r\n"
    "\r\n"
    "*GROUP_COUNT\t=  1\r\n"
    "*GONIO\t\t=  Wide angle goniometer, 185\r\n"
    "*SLIT_NAME\t=  0, Divergence\r\n"
    "*SLIT_NAME\t=  1, Scattering\r\n"
    "*COUNTER\t=  , 0\r\n"
    "*SCAN_AXIS\t=  2theta/theta\r\n"
    "*MEAS_MODE\t=  Continuous Scanning\r\n"
    "*TARGET\t\t=  29\r\n"
    "*WAVE_LENGTH1\t=  1.54056\r\n"
    "*WAVE_LENGTH2\t=  1.5444\r\n"
    "*SPEED_DIM\t=  sec./step\r\n"
    "*XUNIT\t\t=  deg.\r\n"
    "*YUNIT\t\t=  cps\r\n"
    "*MEMO\t\t=  \r\n";

// Nine values from 3 by 0.02.
constexpr std::string_view kGroup =
    "*BEGIN\r\n"
    "*GROUP\t\t=  0\r\n"
    "*START\t\t=  3\r\n"
    "*STOP\t\t=  3.16\r\n"
    "*STEP\t\t=  0.02\r\n"
    "*SPEED\t\t=  0.4\r\n"
    "*KV\t\t=  60\r\n"
    "*MA\t\t=  200\r\n"
    "*COUNT\t\t=  9\r\n"
    "948, 952.8, 990, 962.8\r\n"
    "994.8, 948, 938.4, 890.4\r\n"
    "119.6\r\n"
    "*END\r\n";

// A blank line and then *EOF, which closes the file after its groups.
constexpr std::string_view kEnd = "\r\n*EOF\r\n";

// The nine values of kGroup in order, including 119.6 from the shorter last line.
const std::vector<double> kValues = {948, 952.8, 990, 962.8, 994.8, 948, 938.4, 890.4, 119.6};

// Replaces the 17 characters "*GROUP_COUNT\t=  1" with the wanted count, then appends the group
// that many times and closes with kEnd.
std::string with_groups(int groups, std::string_view group = kGroup) {
    std::string text(kFileHeader);
    text.replace(text.find("*GROUP_COUNT\t=  1"), 17, "*GROUP_COUNT\t=  " + std::to_string(groups));
    for (int i = 0; i < groups; ++i) text += group;
    return text + std::string(kEnd);
}

TEST(ScanRigakuDat, AGroupIsAScan) {
    const auto result = read_text(with_groups(1));
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(result->format, Format::rigaku_dat);
    ASSERT_EQ(result->scans.size(), 1u);
    const Scan& scan = result->scans[0];
    EXPECT_EQ(scan.y, kValues);
    // x is built from *START 3 and *STEP 0.02 for *COUNT 9 points: 3, 3.02, …, 3.16, which matches
    // *STOP.
    EXPECT_EQ(scan.x, evenly_spaced(3.0, 0.02, 9));
    EXPECT_EQ(scan.axis, "2theta/theta");  // as written; read_measurement settles it
    EXPECT_EQ(scan.unit, "deg.");
    EXPECT_EQ(meta_of<std::string>(scan.meta, "y_unit"), "cps");
    // *SPEED_DIM is sec./step here, so *SPEED 0.4 is already the time per step.
    EXPECT_EQ(meta_of<double>(scan.meta, "time_per_step"), 0.4);
    EXPECT_EQ(meta_of<double>(scan.meta, "STOP"), 3.16);
    EXPECT_EQ(meta_of<double>(scan.meta, "COUNT"), 9.0);
    const Meta& meta = result->meta;
    EXPECT_EQ(meta_of<std::string>(meta, "sample"), "ASZTK");
    EXPECT_EQ(meta_of<std::string>(meta, "comment"), "Qualitative (demo)");
    // "25-Dec-97 19:12" becomes ISO form, with the two-digit year 97 read as 1997.
    EXPECT_EQ(meta_of<std::string>(meta, "started"), "1997-12-25T19:12");
    EXPECT_EQ(meta_of<std::string>(meta, "anode"), "Cu");  // atomic number 29
    EXPECT_EQ(meta_of<double>(meta, "wavelength"), 1.54056);
    EXPECT_EQ(meta_of<double>(meta, "wavelength_ka2"), 1.5444);
    EXPECT_EQ(meta_of<double>(meta, "voltage_kv"), 60.0);
    EXPECT_EQ(meta_of<double>(meta, "current_ma"), 200.0);
    // Every key under its own name; one written again holds its values a line each, and
    // *COUNTER is a key of its own, not *COUNT.
    EXPECT_EQ(meta_of<std::string>(meta, "SLIT_NAME"), "0, Divergence\n1, Scattering");
    EXPECT_EQ(meta_of<std::string>(meta, "COUNTER"), ", 0");
    EXPECT_EQ(meta_of<std::string>(meta, "GONIO"), "Wide angle goniometer, 185");
    EXPECT_EQ(meta_of<std::string>(meta, "MEMO"), "");

    // The same text goes through read_measurement with no format given, which settles the axis and
    // the unit.
    const std::string text = with_groups(1);
    const auto settled = read_measurement(ByteSource::memory(std::span(text.data(), text.size())), "x.asc", {});
    ASSERT_TRUE(settled) << message_of(settled);
    const Scan& first = settled->scans[0];
    // The written "2theta/theta" settles to the axis "2theta" and is kept as axis_label, with
    // scan_mode set to "2Theta-Theta".
    EXPECT_EQ(first.axis, "2theta");
    EXPECT_EQ(first.unit, "deg");
    EXPECT_EQ(meta_of<std::string>(first.meta, "axis_label"), "2theta/theta");
    EXPECT_EQ(meta_of<std::string>(first.meta, "scan_mode"), "2Theta-Theta");
    // The written unit "deg." settles to "deg" without leaving a unit_label behind.
    EXPECT_FALSE(first.meta.find("unit_label"));
}

TEST(ScanRigakuDat, EveryGroupInOrderWithItsOwnKeys) {
    std::string second(kGroup);
    // Replaces the 12 characters "*START\t\t=  3" so that the second group starts at 10.
    second.replace(second.find("*START\t\t=  3"), 12, "*START\t\t=  10");
    second.replace(second.find("*SPEED\t\t=  0.4"), 14, "*SPEED\t\t=  2");
    std::string text(kFileHeader);
    text.replace(text.find("*GROUP_COUNT\t=  1"), 17, "*GROUP_COUNT\t=  2");
    // *SPEED_DIM is now deg./min., so a step takes STEP / SPEED minutes: 0.02 / 0.4 × 60 = 3 s,
    // and 0.02 / 2 × 60 = 0.6 s.
    text.replace(text.find("sec./step"), 9, "deg./min.");
    text += std::string(kGroup) + second + std::string(kEnd);
    const auto result = read_text(text);
    ASSERT_TRUE(result) << message_of(result);
    ASSERT_EQ(result->scans.size(), 2u);
    // The second group keeps its own *START, so its x runs 10, 10.02, …, 10.16 while the values
    // stay the same.
    EXPECT_EQ(result->scans[1].x, evenly_spaced(10.0, 0.02, 9));
    EXPECT_EQ(result->scans[1].y, kValues);
    // Degrees a minute: 0.02° at 0.4°/min is 3 s, at 2°/min 0.6 s.
    EXPECT_DOUBLE_EQ(meta_of<double>(result->scans[0].meta, "time_per_step"), 3.0);
    EXPECT_DOUBLE_EQ(meta_of<double>(result->scans[1].meta, "time_per_step"), 0.6);
}

TEST(ScanRigakuDat, AnodesByNumberOrName) {
    // The atomic numbers 29, 42 and 27 give Cu, Mo and Co, the name "Cr" is kept as it stands, and
    // 99 leaves no anode key at all.
    for (const auto& [target, anode] : {std::pair<std::string_view, std::optional<std::string>>{"29", "Cu"},
                                        {"42", "Mo"}, {"27", "Co"}, {"Cr", "Cr"}, {"99", std::nullopt}}) {
        std::string text = with_groups(1);
        text.replace(text.find("*TARGET\t\t=  29"), 14, "*TARGET\t\t=  " + std::string(target));
        const auto result = read_text(text);
        ASSERT_TRUE(result) << message_of(result);
        const MetaValue* value = result->meta.find("anode");
        EXPECT_EQ(value ? std::optional(std::get<std::string>(*value)) : std::nullopt, anode) << target;
    }
}

TEST(ScanRigakuDat, WithoutGroupCountTheEofClosesTheFile) {
    std::string text = with_groups(1);
    // Erases the 19 characters "*GROUP_COUNT\t=  1\r\n". The file still reads, and without a count
    // only *EOF marks the end, so a copy cut before *EOF is refused.
    text.erase(text.find("*GROUP_COUNT"), 19);
    ASSERT_TRUE(read_text(text)) << message_of(read_text(text));
    const auto cut = read_text(text.substr(0, text.find("*EOF")));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message(), "rigaku_dat: the input ends without *EOF");
}

TEST(ScanRigakuDat, DamagedFilesAreRefusedWithTheirPlace) {
    // After the header the first line is 21, so a group that opens there has *BEGIN at 21, *COUNT
    // at 29 and values from 30.
    const std::string header(kFileHeader);  // 20 lines
    const std::string group(kGroup);
    const auto edited = [](std::string text, std::string_view from, std::string_view to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const struct {
        std::string text;
        std::string_view message;
    } cases[] = {
        {with_groups(1, edited(group, "119.6\r\n", "")),
         "rigaku_dat: group 1 has 8 values where its *COUNT says 9 (line 32)"},
        {with_groups(1, edited(group, "*END", "1, 2, 3\r\n*END")),
         "rigaku_dat: group 1: more values than its *COUNT of 9 (line 33)"},
        {header + group.substr(0, group.find("119.6")), "rigaku_dat: group 1 is still open when the input ends (line 21)"},
        {edited(with_groups(2), "*GROUP_COUNT\t=  2", "*GROUP_COUNT\t=  3"),
         "rigaku_dat: the file holds 2 groups where *GROUP_COUNT says 3"},
        {header + "1, 2\r\n", "rigaku_dat: values outside a *BEGIN ... *END group (line 21)"},
        {header + "*BEGIN\r\n*START = 1\r\n5, 6\r\n", "rigaku_dat: group 1: values before its *COUNT (line 23)"},
        {header + "*BEGIN\r\n*START = 1\r\n*STEP = 1\r\n*COUNT = 2\r\n5\r\n*KV = 1\r\n6\r\n*END\r\n",
         "rigaku_dat: a header line among the values of group 1 (line 26)"},
        {header + "*BEGIN\r\n*COUNT = 2.5\r\n", "rigaku_dat: group 1: *COUNT is not a whole number (line 22)"},
        {header + "*BEGIN\r\n*STEP = 1\r\n*COUNT = 1\r\n5\r\n*END\r\n",
         "rigaku_dat: group 1 has no *START and *STEP (line 21)"},
        {header + "*BEGIN\r\n*START = 1\r\n*STEP = 1\r\n*END\r\n", "rigaku_dat: group 1 ends without its *COUNT (line 24)"},
        {header + "*BEGIN\r\n*BEGIN\r\n", "rigaku_dat: *BEGIN inside group 1 (line 22)"},
        {header + "*BEGIN\r\n*EOF\r\n", "rigaku_dat: *EOF inside group 1 (line 22)"},
        {header + "*END\r\n", "rigaku_dat: *END without *BEGIN (line 21)"},
        {header + "*BEGIN\r\n*START = 1\r\n*STEP = 1\r\n*COUNT = 1\r\n5;\r\n*END\r\n",
         "rigaku_dat: group 1: \"5;\" is not a value (line 25)"},
        {header + "*EOF\r\n", "rigaku_dat: no *BEGIN ... *END group"},
        {"*RAS_DATA_START\r\n", "rigaku_dat: not a Rigaku DAT file: it does not start with *TYPE (line 1)"},
        {"", "rigaku_dat: the input is empty"},
    };
    // Every case must be refused, and its message must match word for word, including the line
    // number.
    for (const auto& c : cases) {
        const auto result = read_text(c.text);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
    }
}

}  // namespace
}  // namespace difrak::scans
