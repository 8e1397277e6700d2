/*
 * Tests the GSAS powder-diffraction reader, first on small texts built in place and then on a
 * folder of real files. Built texts go through read_text, which feeds read_gsas from memory, and
 * through error_of, which turns a failure into its message; real files go through read_measurement
 * and detect_format. Each built test pins one rule: the STD, ESD, ALT, FXY and FXYE record
 * layouts, the CONST, SLOG, RALF and TIME_MAP binnings, bank and channel counts, header comments,
 * and error messages with their lines. The real-file tests check point counts, first and last
 * values, metadata and format detection against known numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <filesystem>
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
using testing::slurp;

// Reads through a span over the caller's own bytes, so the text must stay alive for the whole
// call; every built fixture below goes through here.
ScanResult read_text(std::string_view text) {
    return read_gsas(ByteSource::memory(std::span(text.data(), text.size())));
}

// On success this returns a marker string, so that EXPECT_EQ reports a mismatch instead of
// reaching for an error that is not there. Each failure it sees must also be of kind Format, not
// another kind.
std::string error_of(std::string_view text) {
    const auto result = read_text(text);
    if (result) return "(no error)";
    EXPECT_EQ(result.error().kind(), ScanError::Kind::Format);
    return result.error().message();
}

// A record of STD fields from (counter, count) pairs; counter 0 leaves the counter blank.
std::string std_record(std::initializer_list<std::pair<int, int>> fields) {
    // Each field is eight bytes: two for the counter and six, right-aligned, for the count, so ten
    // fields fill an 80-byte record. For example {1, 162} gives ' 1   162', and {0, 179} gives '
    // 179' with the counter blank.
    std::string record;
    // Room for one eight-byte field and its terminator.
    char field[16];
    for (const auto& [counter, count] : fields) {
        if (counter == 0) {
            std::snprintf(field, sizeof field, "  %6d", count);
        } else {
            std::snprintf(field, sizeof field, "%2d%6d", counter, count);
        }
        record += field;
    }
    return record + "\n";
}

// ---- built fixtures, one rule each -----------------------------------------------------------

TEST(GsasStd, CountersBlankOrWrittenAndPaddingAfterTheChannels) {
    // BANK 1 12 2 CONST 1000 5 means twelve channels in two records, starting at 1000 and stepping
    // 5 centidegrees, so x runs 10, 10.05, ... 10.55 degrees. The eight zero fields after channel
    // 12 in the second record are padding, not data.
    const std::string text = "title\nBANK 1 12 2 CONST 1000 5 0 0 STD\n" +
                             std_record({{0, 179}, {1, 162}, {2, 211}, {0, 5}, {0, 6}, {0, 7},
                                         {0, 8}, {0, 9}, {0, 10}, {0, 11}}) +
                             std_record({{0, 12}, {1, 13}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
                                         {0, 0}, {0, 0}, {0, 0}, {0, 0}});
    const auto result = read_text(text);
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->scans.size(), 1u);
    const Scan& scan = result->scans[0];
    EXPECT_EQ(scan.y, (std::vector<double>{179, 162, 211, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(scan.x, evenly_spaced(10, 0.05, 12));
    EXPECT_FALSE(scan.e);
    EXPECT_EQ(scan.axis, "2Theta");
    EXPECT_EQ(scan.unit, "deg");
    // A blank counter is reported as 1. Because one field says 2, the whole list is kept, with one
    // entry per channel.
    EXPECT_EQ(meta_of<std::vector<double>>(scan.meta, "counters"),
              (std::vector<double>{1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(meta_of<std::string>(scan.meta, "layout"), "STD");
    EXPECT_EQ(meta_of<std::string>(scan.meta, "binning"), "CONST");
    // The BANK line's coefficients are kept as written, in centidegrees and unconverted, with the
    // two unused ones as zeros.
    EXPECT_EQ(meta_of<std::vector<double>>(scan.meta, "bcoef"),
              (std::vector<double>{1000, 5, 0, 0}));
    EXPECT_EQ(meta_of<std::string>(result->meta, "title"), "title");
}

TEST(GsasStd, CountersOfOneLeaveNoCounterList) {
    // Every counter here is blank or 1, so the list carries nothing and is left out of the
    // metadata.
    const auto result = read_text("t\nBANK 1 3 1 CONST 1000 5\n" +
                                  std_record({{1, 10}, {0, 20}, {1, 30}}));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->scans[0].y, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(result->scans[0].meta.find("counters"), nullptr);
    // No layout on the BANK line: STD.
    EXPECT_EQ(meta_of<std::string>(result->scans[0].meta, "layout"), "STD");
}

TEST(GsasStd, RecordsEndAtABlankFieldAndAtTheirEightiethByte) {
    // A record shorter than ten fields continues on the next line; bytes after 80 are no data.
    const std::string long_record = std_record({{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6},
                                                {0, 7}, {0, 8}, {0, 9}, {0, 10}, {0, 99}});
    // Channels 11 to 14 come from two short records. The blank line and the '#' comment between
    // them are skipped, not read as blank fields.
    const auto result = read_text("t\nBANK 1 14 3 CONST 0 100\n" + long_record +
                                  "      11      12\n\n# a comment among the records\n"
                                  "      13      14\n");
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->scans[0].y,
              (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // The second eight-byte field is all spaces and a value follows it in the same record. This is
    // refused rather than read as zero or skipped, and the message names the record's line, 3.
    EXPECT_EQ(error_of("t\nBANK 1 3 1 CONST 0 100\n      11              12      13\n"),
              "gsas: bank 1: a value after a blank field (line 3)");
}

TEST(GsasEsd, PairsOfIntensityAndUncertainty) {
    // ESD records hold five (intensity, uncertainty) pairs of eight bytes each, so the sixth
    // channel starts the second record. CONST 300 5 puts x at 3, 3.05, ... 3.25 degrees.
    const auto result = read_text(
        "t\nBANK  1     6     2 CONST     300.00      5.00 0 0 ESD\n"
        "    119.     17.    149.     19.    141.     19.    117.     17.    130.     18.\n"
        "     103      16\n");
    ASSERT_TRUE(result) << result.error().message();
    const Scan& scan = result->scans[0];
    EXPECT_EQ(scan.y, (std::vector<double>{119, 149, 141, 117, 130, 103}));
    ASSERT_TRUE(scan.e);
    EXPECT_EQ(*scan.e, (std::vector<double>{17, 19, 19, 17, 18, 16}));
    EXPECT_EQ(scan.x, evenly_spaced(3, 0.05, 6));
}

TEST(GsasAlt, PositionsInThirtySecondsAndImpliedDecimals) {
    // Four (x, y, e) triples of 8, 7 and 5 bytes per record.
    const auto result = read_text(
        "t\nBANK  1  5   2 RALF    48008   64    64331 0.0010 ALT\n"
        "   48008  23551  376   48072  22826  367   48136  22372  363   48200  22948  370\n"
        "   48264 22.799 .367\n");
    ASSERT_TRUE(result) << result.error().message();
    const Scan& scan = result->scans[0];
    // RALF positions are in 32nds of a microsecond: 48008 / 32 = 1500.25, and each step of 64 adds
    // 2.
    EXPECT_EQ(scan.x, (std::vector<double>{1500.25, 1502.25, 1504.25, 1506.25, 1508.25}));
    // A seven-byte intensity without a point has four implied decimals, so 23551 gives 2.3551. The
    // fifth, written 22.799 with its point, is taken as it stands. Uncertainties follow the same
    // rule in five bytes: 376 is 0.0376, while .367 stays 0.367.
    EXPECT_EQ(scan.y, (std::vector<double>{2.3551, 2.2826, 2.2372, 2.2948, 22.799}));
    ASSERT_TRUE(scan.e);
    EXPECT_EQ(*scan.e, (std::vector<double>{0.0376, 0.0367, 0.0363, 0.037, 0.367}));
    EXPECT_EQ(scan.axis, "TOF");
    EXPECT_EQ(scan.unit, "us");
    // Constant wavelength: 32nds of a centidegree.
    const auto cw = read_text("t\nBANK 1 1 1 CONST 1000 5 0 0 ALT\n   32000  10000  100\n");
    ASSERT_TRUE(cw) << cw.error().message();
    // With CONST binning the ALT position is in 32nds of a centidegree: 32000 / 32 = 1000
    // centidegrees, or 10 degrees. The intensity 10000 becomes 1 by the same four implied
    // decimals.
    EXPECT_EQ(cw->scans[0].x, std::vector<double>{10});
    EXPECT_EQ(cw->scans[0].y, std::vector<double>{1});
}

TEST(GsasFree, FxyAndFxyePositionsInCentidegreesOrMicroseconds) {
    // FXYE lines are free-format x, y, e. Under CONS binning x is in centidegrees, so 50.0 becomes
    // 0.5 degrees and 50.1 becomes 0.501.
    const auto cw = read_text("t\nBANK 1 2 2 CONS 50.0 0.1 0 0 FXYE\n 50.0 387.5 28.5\n 50.1 413 29\n");
    ASSERT_TRUE(cw) << cw.error().message();
    EXPECT_EQ(cw->scans[0].x, (std::vector<double>{0.5, 0.501}));
    EXPECT_EQ(cw->scans[0].y, (std::vector<double>{387.5, 413}));
    EXPECT_EQ(*cw->scans[0].e, (std::vector<double>{28.5, 29}));

    const auto tof = read_text(
        "t\nBANK 1 2 2 SLOG 5.0e3 7.0e4 1.0e-03 0.0e+00 FXY\n 5000.0 1.0 extra\n 5005.0 2.0\n");
    ASSERT_TRUE(tof) << tof.error().message();
    EXPECT_EQ(tof->scans[0].x, (std::vector<double>{5000, 5005}));
    EXPECT_EQ(tof->scans[0].y, (std::vector<double>{1, 2}));
    EXPECT_FALSE(tof->scans[0].e);
    EXPECT_EQ(tof->scans[0].axis, "TOF");

    // An FXYE line short of its third number is an error on that line, 4, not a silently missing
    // uncertainty.
    EXPECT_EQ(error_of("t\nBANK 1 2 2 SLOG 5000 70000 0.001 0 FXYE\n 5000 1 1\n 5005 2\n"),
              "gsas: bank 1: FXYE record with 2 of 3 numbers (line 4)");
    EXPECT_EQ(error_of("t\nBANK 1 1 1 SLOG 5000 70000 0.001 0 FXYE\n 5000 x 1\n"),
              "gsas: bank 1: 'x' is not a number (line 3)");
}

TEST(GsasBinning, SlogPositionsGrowByDtOverT) {
    // The expected x_i is 5000 * 1.001^i, each position being the one before grown by dt/t =
    // 0.001: 5000, 5005, 5010.005, ... The check is exact, so a reader that multiplied step by
    // step could differ in the last bit and fail it.
    const auto result = read_text("t\nBANK 2 4 1 SLOG 5000 70000 0.001 0 STD\n" +
                                  std_record({{0, 1}, {0, 2}, {0, 3}, {0, 4}}));
    ASSERT_TRUE(result) << result.error().message();
    const Scan& scan = result->scans[0];
    ASSERT_EQ(scan.x.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(scan.x[i], 5000 * std::pow(1.001, static_cast<double>(i)));
    EXPECT_EQ(scan.axis, "TOF");
    // The bank number comes from the BANK line, here 2, not from the bank's place in the file.
    EXPECT_EQ(meta_of<std::int64_t>(scan.meta, "bank"), 2);
}

TEST(GsasBinning, TimeMapGivesEachChannelItsTime) {
    // Channels 1-3 from tick 100 in steps of 10, channels 4 on from tick 130 in steps of 20, the
    // last region ending at tick 190: channels 4 to 7. A 2000 ns clock: 2 us per tick.
    const std::string map = "TIME_MAP3 7 1 TIME_MAP 2000\n       1     100      10       4     130      20     190\n";
    // The bank names map 3 after the word TIME_MAP, and the token after its STD layout is
    // accepted.
    const std::string bank = "BANK 1 7 1 TIME_MAP 3 STD 00000000\n" +
                             std_record({{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}});
    // The same text is read with the map both after and before the bank. The map is matched once
    // the whole file is read, so its place does not change x.
    for (const std::string& text : {"t\n" + map + bank, "t\n" + bank + map}) {
        const auto result = read_text(text);
        ASSERT_TRUE(result) << result.error().message();
        const Scan& scan = result->scans[0];
        // The ticks are 100, 110, 120, then 130, 150, 170, 190. At 2 us each they give 200, 220,
        // 240, 260, 300, 340, 380.
        EXPECT_EQ(scan.x, (std::vector<double>{200, 220, 240, 260, 300, 340, 380}));
        EXPECT_EQ(scan.axis, "TOF");
        EXPECT_EQ(meta_of<std::int64_t>(scan.meta, "time_map"), 3);
    }
    // A bank of more channels than its map covers.
    EXPECT_EQ(error_of("t\n" + map + "BANK 1 8 1 TIME_MAP 3 STD\n" +
                       std_record({{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}})),
              "gsas: time map 3 covers 7 channels, bank 1 has 8 (line 4)");
    // Of two maps, neither has the bank's number.
    const std::string other = "TIME_MAP4 4 1 TIME_MAP 1000\n       1     100      10     200\n";
    // The error names the bank's line, 6, even though a missing map can only be known after the
    // file ends.
    EXPECT_EQ(error_of("t\n" + map + other + "BANK 1 1 1 TIME_MAP 9 STD\n" + std_record({{0, 1}})),
              "gsas: bank 1 refers to time map 9, which the file does not hold (line 6)");
    EXPECT_EQ(error_of("t\nBANK 1 1 1 TIME_MAP 9 STD\n" + std_record({{0, 1}})),
              "gsas: bank 1 refers to time map 9, which the file does not hold (line 2)");
}

// Each text breaks one TIME_MAP rule: a map promising 7 values that holds 5 before the next line;
// a value count of 6; a zero clock; a line without count and clock; a region not starting after
// the one before; a first region not at channel 1; an end tick before the last region's start; and
// a value that is not a number.
TEST(GsasBinning, BrokenTimeMaps) {
    const struct {
        std::string_view text;
        std::string_view error;
    } cases[] = {
        {"t\nTIME_MAP1 7 1 TIME_MAP 50\n 1 100 10 4 130\nBANK 1 1 1 TIME_MAP 1\n",
         "gsas: time map 1 ends after 5 of 7 values (line 4)"},
        {"t\nTIME_MAP1 6 1 TIME_MAP 50\n 1 100 10 4 130 20\n",
         "gsas: TIME_MAP line: map number or value count (line 2)"},
        {"t\nTIME_MAP1 7 1 TIME_MAP 0\n", "gsas: TIME_MAP line: clock width '0' (line 2)"},
        {"t\nTIME_MAP1 7 1\n", "gsas: TIME_MAP line without its value count and clock width (line 2)"},
        {"t\nTIME_MAP1 7 1 TIME_MAP 50\n 1 100 10 1 130 20 190\n",
         "gsas: time map 1: region 2 out of order or without a step (line 3)"},
        {"t\nTIME_MAP1 4 1 TIME_MAP 50\n 2 100 10 190\n",
         "gsas: time map 1: region 1 out of order or without a step (line 3)"},
        {"t\nTIME_MAP1 4 1 TIME_MAP 50\n 1 100 10 90\n",
         "gsas: time map 1 ends before its last region starts (line 3)"},
        {"t\nTIME_MAP1 4 1 TIME_MAP 50\n 1 100 x 90\n", "gsas: time map value 'x' (line 3)"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// Header lines before the first BANK go to the file's meta. Comment lines between banks go only to
// the next bank's scan.
TEST(GsasBanks, EveryBankInFileOrderWithTheCommentsBeforeIt) {
    // The '# title =' comment must not replace the first line as the title, and '# bank =' must
    // not replace the 7 on the BANK line.
    const std::string text = "two banks\nInstrument parameter file:inst.prm\n# Wavelength = 1.54 A\n"
                             "# title = not the title\n"
                             "BANK 1 2 1 CONST 1000 5 0 0 STD\n" + std_record({{0, 1}, {0, 2}}) +
                             "# Total flight path 21.18m, tth 31deg\n# Data for spectrum :1\n"
                             "# bank = comments never replace what the BANK line says\n"
                             "BANK 7 3 1 SLOG 1000 2000 0.5 0 ESD\n"
                             "      3.      1.      4.      1.      5.      2.\n";
    const auto result = read_text(text);
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->scans.size(), 2u);
    EXPECT_EQ(result->scans[0].y, (std::vector<double>{1, 2}));
    EXPECT_EQ(result->scans[1].y, (std::vector<double>{3, 4, 5}));
    // With SLOG 1000 2000 0.5, each x is 1.5 times the one before: 1000, 1500, 2250.
    EXPECT_EQ(result->scans[1].x, (std::vector<double>{1000, 1500, 2250}));
    EXPECT_EQ(meta_of<std::int64_t>(result->scans[1].meta, "bank"), 7);
    EXPECT_EQ(meta_of<std::string>(result->meta, "title"), "two banks");
    // 'Data for spectrum :1' is split at the colon, and its value is stored as the number 1. Bank
    // 1 does not see it, because it came after bank 1.
    EXPECT_EQ(meta_of<double>(result->scans[1].meta, "Data for spectrum"), 1);
    EXPECT_EQ(result->scans[0].meta.find("Data for spectrum"), nullptr);
    EXPECT_EQ(meta_of<std::string>(result->meta, "Instrument parameter file"), "inst.prm");
    // 'Wavelength = 1.54 A' is kept as written under its own key, and its leading number also
    // fills the common key 'wavelength'.
    EXPECT_EQ(meta_of<double>(result->meta, "wavelength"), 1.54);
    EXPECT_EQ(meta_of<std::string>(result->meta, "Wavelength"), "1.54 A");
}

TEST(GsasBanks, ChannelCountIsHonouredExactly) {
    const std::string record = std_record({{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6},
                                           {0, 7}, {0, 8}, {0, 9}, {0, 10}});
    // Fewer values than channels: at the end of the input, or at the next bank.
    EXPECT_EQ(error_of("t\nBANK 1 12 2 CONST 1000 5\n" + record),
              "gsas: bank 1 ends after 10 of 12 values at the end of the input");
    // The next BANK line ends the short bank, so the error points to that line, 4, not to the end
    // of the input.
    EXPECT_EQ(error_of("t\nBANK 1 12 2 CONST 1000 5\n" + record + "BANK 2 1 1 CONST 1000 5\n" +
                       std_record({{0, 1}})),
              "gsas: bank 1 ends after 10 of 12 values (line 4)");
    EXPECT_EQ(error_of("t\nBANK 3 2 2 CONST 50 0.1 0 0 FXYE\n 50 1 1\n"),
              "gsas: bank 3 ends after 1 of 2 values at the end of the input");
    // A channel count far beyond the input sizes nothing before the values run out.
    EXPECT_EQ(error_of("t\nBANK 1 999999999999 1 CONST 1000 5\n" + record),
              "gsas: bank 1 ends after 10 of 999999999999 values at the end of the input");
    // More values than channels: the rest of the record, and records after it, are padding.
    const auto result = read_text("t\nBANK 1 3 1 CONST 1000 5\n" + record + record);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->scans[0].y, (std::vector<double>{1, 2, 3}));
}

TEST(GsasBanks, BadBankLines) {
    const struct {
        std::string_view bank;
        std::string_view error;
    } cases[] = {
        {"BANK 1 10 1", "gsas: BANK line without its binning (line 2)"},
        {"BANK x 10 1 CONST 1000 5", "gsas: BANK line: bank number 'x' (line 2)"},
        {"BANK 1 0 1 CONST 1000 5", "gsas: BANK line: channel count '0' (line 2)"},
        {"BANK 1 2.5 1 CONST 1000 5", "gsas: BANK line: channel count '2.5' (line 2)"},
        {"BANK 1 1e13 1 CONST 1000 5", "gsas: BANK line: channel count '1e13' (line 2)"},
        {"BANK 1 10 -1 CONST 1000 5", "gsas: BANK line: record count '-1' (line 2)"},
        {"BANK 1 10 1 EDS 0 1 0 0 STD", "gsas: bank 1: binning 'EDS' is not read (line 2)"},
        {"BANK 1 10 1 CONST 1000 5 0 0 XYZ", "gsas: bank 1: unknown data layout 'XYZ' (line 2)"},
        {"BANK 1 10 1 CONST 1000 5 0 0 0 STD", "gsas: BANK line with more than four coefficients (line 2)"},
        {"BANK 1 10 1 CONST 1000 inf", "gsas: BANK line: coefficient 'inf' (line 2)"},
        {"BANK 1 10 1 CONST 1000", "gsas: bank 1: CONST binning needs a start and a step (line 2)"},
        {"BANK 1 10 1 SLOG 1000 2000", "gsas: bank 1: SLOG binning needs a first time and dt/t (line 2)"},
        {"BANK 1 10 1 SLOG 0 2000 0.001 0", "gsas: bank 1: SLOG binning needs a first time and dt/t (line 2)"},
        {"BANK 1 10 1 RALF 48008 64 64331 0.001 STD",
         "gsas: bank 1: RALF binning with STD records is not read: the BANK line does not give "
         "the positions of its steps (line 2)"},
        {"BANK 1 10 1 TIME_MAP STD", "gsas: bank 1: TIME_MAP binning needs a map number (line 2)"},
        {"BANK 1 10 1 TIME_MAP 1.5 STD", "gsas: bank 1: TIME_MAP binning needs a map number (line 2)"},
        {"BANK 1 10 1 TIME_MAP 1 ALT", "gsas: bank 1: TIME_MAP binning with ALT records is not read (line 2)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of("title\n" + std::string(c.bank) + "\n" + std_record({{0, 1}})), c.error)
            << c.bank;
    }
    // With no BANK line, the message counts the lines read: 0 for empty input, 2 for a title and a
    // comment.
    EXPECT_EQ(error_of(""), "gsas: no BANK line in 0 lines");
    EXPECT_EQ(error_of("title only\n# a = b\n"), "gsas: no BANK line in 2 lines");
    // '  x1 179' is one eight-byte field that holds a non-number, and the whole field is quoted,
    // not only its counter.
    EXPECT_EQ(error_of("t\nBANK 1 1 1 CONST 1000 5\n  x1 179\n"),
              "gsas: bank 1: field 'x1 179' is not a number (line 3)");
}

// The line is carried in the error as a Where value apart from what(). The messages above join the
// gsas prefix, what() and that line. An error found at the end of the input has an empty Where.
TEST(GsasBanks, TheLineIsAValueOfTheError) {
    const struct {
        std::string text;
        Where where;
        std::string_view what;
    } cases[] = {
        {"t\nBANK 1 10 1\n", Where::at_line(2), "BANK line without its binning"},
        {"t\nBANK 1 1 1 CONST 1000 5\n  x1 179\n", Where::at_line(3), "bank 1: field 'x1 179' is not a number"},
        // A missing time map is found at the end: the place is the bank's line.
        {"t\n# c\nBANK 1 1 1 TIME_MAP 9 STD\n" + std_record({{0, 1}}), Where::at_line(3),
         "bank 1 refers to time map 9, which the file does not hold"},
        {"t\nBANK 1 12 2 CONST 1000 5\n" + std_record({{0, 1}}), Where{},
         "bank 1 ends after 1 of 12 values at the end of the input"},
    };
    for (const auto& c : cases) {
        const auto result = read_text(c.text);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().format(), Format::gsas);
        EXPECT_EQ(result.error().where(), c.where) << c.what;
        EXPECT_EQ(result.error().what(), c.what);
    }
}

// Header comments in 'key = value' form become meta entries under their own keys. Some also fill
// common keys: started, sample and wavelength for the file, and temperature and time_per_step for
// each scan.
TEST(GsasHeader, CommentsTitleAndOldEncodings) {
    const std::string text =
        "Caf\xe9 title \xc5\n"  // Latin-1
        "# Scan time =             JUN 11, 2010 10:02:26.277110 \n"
        "# User sample name =      Jadarite Sample 1 \n"
        "# Temp (K) =              295.0 \n"
        "# Time per step (sec) =   0.1 \n"
        "# Calibrated wavelength = 0.413529 \n"
        "# no pair here\n"
        "Monitor: 1\n"
        "BANK 1 1 1 CONS 50 0.1 0 0 FXYE\n50 1 1\n";
    const auto result = read_text(text);
    ASSERT_TRUE(result) << result.error().message();
    const Meta& meta = result->meta;
    // The title's Latin-1 bytes come back re-encoded as UTF-8.
    EXPECT_EQ(meta_of<std::string>(meta, "title"), "Caf\xc3\xa9 title \xc3\x85");
    // The scan time is rewritten in ISO 8601 order under 'started'. 'Scan time' keeps the text as
    // written, with its padding trimmed.
    EXPECT_EQ(meta_of<std::string>(meta, "started"), "2010-06-11T10:02:26.277110");
    EXPECT_EQ(meta_of<std::string>(meta, "Scan time"), "JUN 11, 2010 10:02:26.277110");
    // The trailing space of the written value is trimmed here as well.
    EXPECT_EQ(meta_of<std::string>(meta, "sample"), "Jadarite Sample 1");
    EXPECT_EQ(meta_of<double>(meta, "wavelength"), 0.413529);
    EXPECT_EQ(meta_of<double>(meta, "Calibrated wavelength"), 0.413529);
    // 'Monitor: 1' is read as a key and value even with a colon and no '#'.
    EXPECT_EQ(meta_of<double>(meta, "Monitor"), 1);
    // Temperature and time per step belong to each scan, so they are moved into the scan's meta
    // even when the file header states them.
    EXPECT_EQ(meta.find("temperature"), nullptr);  // per scan
    const Meta& scan = result->scans[0].meta;
    EXPECT_EQ(meta_of<double>(scan, "temperature"), 295.0);
    EXPECT_EQ(meta_of<double>(scan, "time_per_step"), 0.1);
    // A temperature stated between banks is that bank's, before the header's for every bank.
    const auto series = read_text(
        "series\n# Temp (K) = 300\nBANK 1 1 1 CONS 50 0.1 0 0 FXYE\n50 1 1\n"
        "# Temp (K) = 350\nBANK 2 1 1 CONS 50 0.1 0 0 FXYE\n50 2 1\nBANK 3 1 1 CONS 50 0.1 0 0 FXYE\n50 3 1\n");
    ASSERT_TRUE(series) << series.error().message();
    EXPECT_EQ(meta_of<double>(series->scans[0].meta, "temperature"), 300.0);
    EXPECT_EQ(meta_of<double>(series->scans[1].meta, "temperature"), 350.0);
    // Bank 3 has no comment of its own, so it falls back to the header's 300, not to bank 2's 350.
    EXPECT_EQ(meta_of<double>(series->scans[2].meta, "temperature"), 300.0);
    // A first line that is already a bank: no title.
    const auto untitled = read_text("BANK 1 1 1 CONST 1000 5\n" + std_record({{0, 7}}));
    ASSERT_TRUE(untitled) << untitled.error().message();
    EXPECT_EQ(untitled->meta.find("title"), nullptr);
    EXPECT_EQ(untitled->scans[0].y, std::vector<double>{7});
}

// ---- the real files ----------------------------------------------------------------------------

struct RealBank {
    // Expected figures for one bank of a real file: its point count, its first two and last x, its
    // first and last y, and its first and last uncertainty, which stay empty when the bank has
    // none.
    std::size_t points;
    double x0, x1, x_last;
    double y0, y_last;
    std::optional<double> e0, e_last;
};

struct RealFile {
    // Expectations for one real file. axis is the expected scan axis, and 'tof' also selects 'us'
    // as the unit; bank_count is compared with the number of scans.
    std::string_view name;
    std::string_view axis;
    std::vector<RealBank> banks;  // the first, and the last when there are several
    std::size_t bank_count;
};

// For each file this checks the format, the bank count, and, for the first and last bank, the
// sizes and end values. EXPECT_DOUBLE_EQ allows a difference of up to four ulps.
TEST(GsasRealFiles, BanksPointsFirstAndLastValues) {
    DIFRAK_REAL_FILE(folder, "gsas_raw");
    const std::vector<RealFile> files = {
        {"gsasii_garnet_D1A_CONST_countpairs.raw", "2theta", {{2679, 24, 24.05, 157.9, 162, 135, {}, {}}}, 1},
        {"gsasii_PbSO4_xray_CONST_STD.XRA", "2theta", {{6001, 10, 10.025, 160, 179, 368, {}, {}}}, 1},
        {"gsasii_PbSO4_neutron_CONST_countpairs.CWN", "2theta", {{2919, 10, 10.05, 155.9, 220, 450, {}, {}}}, 1},
        {"gsasii_alpha_Si3N4_CONST_floathdr.XRA", "2theta", {{5500, 10, 10.02, 119.98, 77, 197, {}, {}}}, 1},
        {"spotlight_al2o3001_BT1_CONST_ESD.gsa", "2theta", {{3300, 3, 3.05, 167.95, 119, 203, 17, 14}}, 1},
        {"gsasii_11bmb_6231_CONS_FXYE.fxye", "2theta",
         {{49497, 0.5, 0.501, 49.996, 387.774303, 82.194347, 28.806587, 25.404577}}, 1},
        {"CONST-ESD_gsasii_Quinoli.gda", "2theta", {{7361, 7.5, 7.504, 36.94, 345.2, 196.7, 18.3, 13.6}}, 1},
        {"CONST-STD_gsasii_FAP.XRA", "2theta", {{5753, 15, 15.02, 130.04, 609, 0, {}, {}}}, 1},
        {"gsasii_CaF2_6719_TOF_6banks_TIME_MAP.dat", "tof",
         {{7550, 599.2, 599.5, 23999.65, 4957, 0, {}, {}}, {7550, 599.2, 599.5, 23999.65, 1494, 0, {}, {}}}, 6},
        {"SLOG-FXYE_3banks_pyvdrive_171869-s.gda", "tof",
         {{2641, 5000, 5005, 69982.3, 1, 1, 1, 1}, {8797, 5000, 5001.5, 69984.9, 1, 0.3, 1, 0.58}}, 3},
        {"SLOG-FXYE_6banks_addie_NOM_127827.gsa", "tof",
         {{6000, 743.140027596, 743.448653235, 8971.042698148, 0.197104342, 1.668221318, 0.005786704, 0.031572165},
          {6000, 858.293757585, 858.648951199, 10270.673982962, 0.151365242, 1.397359436, 0.01230871, 0.045304704}}, 6},
        {"SLOG-FXYE_6banks_addie_GSAS_NaNO3_230C.gsa", "tof",
         {{2999, 449.441472413, 450.00696293, 19491.855819496, 0.000000426, 16.14724958, 0.022733202, 1.997037517},
          {2999, 350.773837658, 351.279034083, 26232.431660395, 0, 0.001936823, 0, 0.000148176}}, 6},
    };
    for (const RealFile& file : files) {
        SCOPED_TRACE(std::string(file.name));
        const auto result = read_measurement(folder + "/" + std::string(file.name), std::nullopt);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->format, Format::gsas);
        ASSERT_EQ(result->scans.size(), file.bank_count);
        for (std::size_t b = 0; b < file.banks.size(); ++b) {
            // banks holds at most two entries: index 0 checks the first scan and index 1 the last,
            // whatever the bank count is.
            const Scan& scan = b == 0 ? result->scans.front() : result->scans.back();
            const RealBank& want = file.banks[b];
            ASSERT_EQ(scan.x.size(), want.points);
            ASSERT_EQ(scan.y.size(), want.points);
            EXPECT_DOUBLE_EQ(scan.x[0], want.x0);
            EXPECT_DOUBLE_EQ(scan.x[1], want.x1);
            EXPECT_DOUBLE_EQ(scan.x.back(), want.x_last);
            EXPECT_DOUBLE_EQ(scan.y[0], want.y0);
            EXPECT_DOUBLE_EQ(scan.y.back(), want.y_last);
            // A bank must have uncertainties exactly when the table gives an e0.
            EXPECT_EQ(scan.e.has_value(), want.e0.has_value());
            if (scan.e && want.e0) {
                EXPECT_DOUBLE_EQ(scan.e->front(), *want.e0);
                EXPECT_DOUBLE_EQ(scan.e->back(), *want.e_last);
            }
            EXPECT_EQ(scan.axis, file.axis);
            // tof axes are in microseconds and 2theta axes in degrees.
            EXPECT_EQ(scan.unit, file.axis == "tof" ? "us" : "deg");
            EXPECT_EQ(meta_of<std::string>(scan.meta, "axis_label"), file.axis == "tof" ? "TOF" : "2Theta");
            // Counts where the records are STD or ESD; FXYE and ALT say nothing of it.
            const std::string layout = meta_of<std::string>(scan.meta, "layout");
            if (layout == "STD" || layout == "ESD")
                EXPECT_EQ(meta_of<std::string>(scan.meta, "y_unit"), "counts");
            else
                EXPECT_EQ(scan.meta.find("y_unit"), nullptr) << layout;
        }
        // Banks in file order.
        for (std::size_t i = 0; i < result->scans.size(); ++i)
            EXPECT_EQ(meta_of<std::int64_t>(result->scans[i].meta, "bank"), static_cast<std::int64_t>(i + 1));
    }
}

TEST(GsasRealFiles, ConstantStepsAndTheMiddleBanks) {
    DIFRAK_REAL_FILE(folder, "gsas_raw");
    // Constant-wavelength STD and ESD banks: x exactly as start + step * i.
    const struct {
        std::string_view name;
        double start, step;
    } steps[] = {
        {"gsasii_garnet_D1A_CONST_countpairs.raw", 24, 0.05},
        {"gsasii_PbSO4_xray_CONST_STD.XRA", 10, 0.025},
        {"CONST-ESD_gsasii_Quinoli.gda", 7.5, 0.004},
        {"CONST-STD_gsasii_FAP.XRA", 15, 0.02},
    };
    for (const auto& s : steps) {
        const auto result = read_measurement(folder + "/" + std::string(s.name), std::nullopt);
        ASSERT_TRUE(result) << s.name;
        // evenly_spaced gives the reference, so the reader's x must match it bit for bit, not just
        // closely.
        EXPECT_EQ(result->scans[0].x, evenly_spaced(s.start, s.step, result->scans[0].x.size())) << s.name;
    }
    // PyVDrive: three banks of 2641, 2641 and 8797 points.
    const auto vulcan = read_measurement(folder + "/SLOG-FXYE_3banks_pyvdrive_171869-s.gda", std::nullopt);
    ASSERT_TRUE(vulcan);
    EXPECT_EQ(vulcan->scans[1].x.size(), 2641u);
    // bcoef is kept as the BANK line writes it, with dt/t of 3e-4.
    EXPECT_EQ(meta_of<std::vector<double>>(vulcan->scans[2].meta, "bcoef"),
              (std::vector<double>{5000, 70000, 3e-4, 0}));
    EXPECT_EQ(meta_of<std::string>(vulcan->meta, "Instrument parameter file"), "Vulcan.prm");
    // The time-map file: every bank on map 10, the one the file holds, with its six first counts.
    const auto caf2 = read_measurement(folder + "/gsasii_CaF2_6719_TOF_6banks_TIME_MAP.dat", std::nullopt);
    ASSERT_TRUE(caf2);
    // The first count of each of the six banks, in file order.
    const double first_counts[] = {4957, 4475, 3160, 3155, 1750, 1494};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(caf2->scans[i].y[0], first_counts[i]);
        // Every bank uses the same map, so all six share scan 0's x exactly.
        EXPECT_EQ(caf2->scans[i].x, caf2->scans[0].x);
        EXPECT_EQ(meta_of<std::int64_t>(caf2->scans[i].meta, "time_map"), 10);
    }
    // Channel 337 starts the second region of the map: tick 14000 of 50 ns.
    EXPECT_DOUBLE_EQ(caf2->scans[0].x[336], 700.0);
    EXPECT_DOUBLE_EQ(caf2->scans[0].x[335], 699.7);
    // PbSO4 neutron: counters of 1 and 2 are kept.
    const auto pbso4 = read_measurement(folder + "/gsasii_PbSO4_neutron_CONST_countpairs.CWN", std::nullopt);
    ASSERT_TRUE(pbso4);
    // Not all of this file's counters are 1, so the full list is kept with one entry per point: 1
    // up to index 40 and 2 at index 41.
    const auto counters = meta_of<std::vector<double>>(pbso4->scans[0].meta, "counters");
    ASSERT_EQ(counters.size(), 2919u);
    EXPECT_EQ(counters[0], 1);
    EXPECT_EQ(counters[40], 1);
    EXPECT_EQ(counters[41], 2);
}

TEST(GsasRealFiles, SlogPositionsOfTheBankLineMatchThoseWritten) {
    // The VULCAN file writes x beside its SLOG BANK lines: the first x is bcoef1, and each x is
    // the one before times 1 + bcoef3, to the four digits the BANK line gives dt/t with.
    DIFRAK_REAL_FILE(folder, "gsas_raw");
    const auto result = read_measurement(folder + "/SLOG-FXYE_3banks_pyvdrive_171869-s.gda", std::nullopt);
    ASSERT_TRUE(result);
    for (const Scan& scan : result->scans) {
        const auto bcoef = meta_of<std::vector<double>>(scan.meta, "bcoef");
        const std::size_t n = scan.x.size();
        EXPECT_EQ(scan.x[0], bcoef[0]);
        for (std::size_t i = 0; i < n; ++i) {
            // The ideal SLOG position for channel i, computed from the stored coefficients.
            const double computed = bcoef[0] * std::pow(1 + bcoef[2], static_cast<double>(i));
            // dt/t is written as 1.0e-03 for 1.000047e-03: 5e-8 per step, plus the 0.05 the
            // file rounds x to.
            EXPECT_NEAR(scan.x[i], computed, computed * 5e-8 * static_cast<double>(i) + 0.051) << i;
        }
    }
}

TEST(GsasRealFiles, HeaderCommentsOfThe11BmFile) {
    DIFRAK_REAL_FILE(folder, "gsas_raw");
    const auto result = read_measurement(folder + "/gsasii_11bmb_6231_CONS_FXYE.fxye", std::nullopt);
    ASSERT_TRUE(result);
    const Meta& meta = result->meta;
    // The title and the 18 comment lines, one key each, and the three common keys they state.
    EXPECT_EQ(meta_of<std::string>(meta, "title"), "From jun10/11bmb_6231.mda processed @ 10-06-11 14:18");
    EXPECT_EQ(meta_of<double>(meta, "Run no."), 6231);
    EXPECT_EQ(meta_of<double>(meta, "Intensity scale"), 10483.9974898);
    EXPECT_EQ(meta_of<std::string>(meta, "Calibration file"), "jun10/11bmb_6230.calib");
    EXPECT_EQ(meta_of<double>(meta, "wavelength"), 0.413529);
    EXPECT_EQ(meta_of<std::string>(meta, "started"), "2010-06-11T10:02:26.277110");
    EXPECT_EQ(meta_of<std::string>(meta, "sample"), "Jadarite Sample 1");
    EXPECT_EQ(meta.entries().size(), 1 + 18 + 3u);
    // The temperature stated in the header lands in the scan's meta, not the file's.
    EXPECT_EQ(meta_of<double>(result->scans[0].meta, "temperature"), 295.0);
    EXPECT_EQ(meta_of<std::string>(result->scans[0].meta, "binning"), "CONS");
    EXPECT_EQ(meta_of<std::string>(result->scans[0].meta, "layout"), "FXYE");
}

// Detection must not lean on the file name. Each file's head is checked under its own name, under
// a foreign extension, and with no name at all.
TEST(GsasRealFiles, EveryFileIsDetectedWhateverItsName) {
    DIFRAK_REAL_FILE(folder, "gsas_raw");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string bytes = slurp(entry.path().string());
        // Only the first kHeadSize bytes, or the whole file if it is shorter, reach detect_format.
        const auto head = std::span(bytes.data(), std::min(bytes.size(), kHeadSize));
        for (const std::string& name : {entry.path().filename().string(), std::string("data.bin"), std::string()})
            EXPECT_EQ(detect_format(head, name), Format::gsas) << entry.path() << " as " << name;
        ++files;
    }
    // The folder holds 15 files, more than the tables above list, and each one must be detected as
    // GSAS.
    EXPECT_EQ(files, 15u);
}

// Cutting a file after any newline must either fail or give the full bank. A prefix never yields a
// shorter scan, because a bank short of its channel count is an error.
TEST(GsasRealFiles, EveryPrefixCutAtALineEndIsAnErrorOrTheWholeBank) {
    DIFRAK_REAL_FILE(folder, "gsas_raw");
    for (const std::string_view name : {"gsasii_garnet_D1A_CONST_countpairs.raw",
                                        "spotlight_al2o3001_BT1_CONST_ESD.gsa"}) {
        const std::string bytes = slurp(folder + "/" + std::string(name));
        const auto whole = read_text(bytes);
        ASSERT_TRUE(whole);
        const std::size_t points = whole->scans[0].y.size();
        std::size_t errors = 0;
        // end walks every newline, and each prefix keeps that newline, end + 1 bytes in all.
        for (std::size_t end = bytes.find('\n'); end != std::string::npos; end = bytes.find('\n', end + 1)) {
            const auto result = read_text(std::string_view(bytes).substr(0, end + 1));
            if (!result) {
                ++errors;
                continue;
            }
            // Prefixes that read successfully include those that end only in padding after the
            // last channel.
            EXPECT_EQ(result->scans[0].y, whole->scans[0].y) << name << " cut at byte " << end + 1;
        }
        // Every line of the header and of the bank but the padding, when cut, is an error.
        EXPECT_GE(errors, points / 10) << name;
    }
}

}  // namespace
}  // namespace difrak::scans
