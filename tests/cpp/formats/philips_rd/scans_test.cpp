// Philips RD files, built here byte by byte after the layout the reader's comment states.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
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

void put_le(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_f64(std::string& bytes, std::size_t at, double value) {
    put_le(bytes, at, std::bit_cast<std::uint64_t>(value), 8);
}

struct Rd {
    std::string magic = "V3RD";
    std::vector<std::uint16_t> packed = {124, 200, 0, 65535, 1, 10};
    double step = 0.02, start = 5.0;
    std::optional<double> end;  // start + step * (points - 1) when not set
    unsigned char diffractometer = 3, anode = 0, focus = 1, continuous = 1;
    unsigned char v5_anode = 1;
    std::array<double, 3> wavelengths = {1.540562, 1.54439, 0.5};
    std::string file_name = "CPD-1A  ";
    std::string sample = "Corundum";

    std::size_t counts_at() const { return magic == "V5RD" ? 810 : 250; }
    std::string bytes() const {
        std::string b(counts_at() + 2 * packed.size(), '\0');
        b.replace(0, 4, magic);
        b[84] = static_cast<char>(diffractometer);
        b[85] = static_cast<char>(anode);
        b[86] = static_cast<char>(focus);
        for (std::size_t i = 0; i < 3; ++i) put_f64(b, 94 + 8 * i, wavelengths[i]);
        b[126] = static_cast<char>(continuous);
        b.replace(138, file_name.size(), file_name);
        b.replace(146, sample.size(), sample);
        put_f64(b, 214, step);
        put_f64(b, 222, start);
        put_f64(b, 230, end.value_or(start + step * static_cast<double>(packed.size() - 1)));
        if (magic == "V5RD") b[368] = static_cast<char>(v5_anode);
        for (std::size_t i = 0; i < packed.size(); ++i) put_le(b, counts_at() + 2 * i, packed[i], 2);
        return b;
    }
};

ScanResult read_memory(std::string_view bytes) {
    return read_philips_rd(ByteSource::memory(std::span(bytes.data(), bytes.size())));
}

std::string message_of(const ScanResult& result) {
    return result ? std::string("(read)") : result.error().message();
}

TEST(ScanPhilipsRd, OneScanOfPackedCountsWithItsHeader) {
    const Rd rd;
    const std::string bytes = rd.bytes();
    const auto result = read_memory(bytes);
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(result->format, Format::philips_rd);
    ASSERT_EQ(result->scans.size(), 1u);
    const Scan& scan = result->scans[0];
    // p²/100, unrounded: 124 -> 153.76, the largest p 65535 -> 42948362.25.
    EXPECT_EQ(scan.y, (std::vector<double>{153.76, 400, 0, 42948362.25, 0.01, 1}));
    EXPECT_EQ(scan.x, evenly_spaced(5.0, 0.02, 6));
    EXPECT_EQ(scan.axis, "2Theta");
    EXPECT_EQ(scan.unit, "deg");
    EXPECT_EQ(meta_of<std::string>(scan.meta, "step_mode"), "continuous");
    EXPECT_FALSE(scan.meta.find("status"));
    const Meta& meta = result->meta;
    EXPECT_EQ(meta_of<std::string>(meta, "version"), "V3RD");
    EXPECT_EQ(meta_of<std::string>(meta, "instrument"), "PW3710 based system");
    EXPECT_EQ(meta_of<std::string>(meta, "anode"), "Cu");
    EXPECT_EQ(meta_of<std::int64_t>(meta, "anode_code"), 0);
    EXPECT_EQ(meta_of<std::string>(meta, "focus"), "NF");
    EXPECT_EQ(meta_of<double>(meta, "wavelength"), 1.540562);
    EXPECT_EQ(meta_of<double>(meta, "wavelength_ka2"), 1.54439);
    EXPECT_EQ(meta_of<double>(meta, "ka2_ka1_ratio"), 0.5);
    EXPECT_EQ(meta_of<std::string>(meta, "file_name"), "CPD-1A");
    EXPECT_EQ(meta_of<std::string>(meta, "sample"), "Corundum");
    EXPECT_FALSE(meta.find("truncated"));
    EXPECT_FALSE(meta.find("trailing_bytes"));

    // The same from a file, and through detection by contents whatever the name.
    TempFile file("scan.rd", bytes);
    const auto from_file = read_measurement(file.path(), std::nullopt);
    ASSERT_TRUE(from_file) << message_of(from_file);
    EXPECT_EQ(from_file->format, Format::philips_rd);
    EXPECT_EQ(from_file->scans[0].y, scan.y);
    EXPECT_EQ(from_file->scans[0].axis, "2theta");  // settled
    EXPECT_EQ(from_file->scans[0].unit, "deg");
}

TEST(ScanPhilipsRd, HeaderCodesAndWavelengths) {
    const struct {
        unsigned char diffractometer, anode, focus;
        std::array<double, 3> wavelengths;
        std::optional<std::string> instrument, anode_name, focus_name;
        std::optional<double> ratio;
    } cases[] = {
        {5, 1, 3, {0.70930, 0.71359, 0.5}, "X'Pert MPD", "Mo", "LFF", 0.5},
        // The readers' tables part from code 2 on: the code alone is kept.
        {0, 2, 0, {1.93604, 1.93998, 0.5}, "PW1800", std::nullopt, "BF", 0.5},
        {4, 3, 2, {2.28970, 2.29361, 0.5}, "Undefined", std::nullopt, "FF", 0.5},
        // A writer of ASCII digits for the codes, and bytes that are no ratio in the third double.
        {'0', '0', '3', {1.5406, 1.54439, 6.0e-154}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.anode));
        Rd rd;
        rd.diffractometer = c.diffractometer;
        rd.anode = c.anode;
        rd.focus = c.focus;
        rd.wavelengths = c.wavelengths;
        const auto result = read_memory(rd.bytes());
        ASSERT_TRUE(result) << message_of(result);
        const Meta& meta = result->meta;
        const auto text = [&](std::string_view key) -> std::optional<std::string> {
            const std::string* value = meta.find(key) ? &std::get<std::string>(*meta.find(key)) : nullptr;
            return value ? std::optional(*value) : std::nullopt;
        };
        EXPECT_EQ(text("instrument"), c.instrument);
        EXPECT_EQ(text("anode"), c.anode_name);
        EXPECT_EQ(text("focus"), c.focus_name);
        EXPECT_EQ(meta_of<std::int64_t>(meta, "anode_code"), c.anode);
        EXPECT_EQ(meta_of<double>(meta, "wavelength"), c.wavelengths[0]);
        if (c.ratio) {
            EXPECT_EQ(meta_of<double>(meta, "ka2_ka1_ratio"), *c.ratio);
        } else {
            EXPECT_FALSE(meta.find("ka2_ka1_ratio"));
        }
    }
}

TEST(ScanPhilipsRd, FloatValuedDoublesReadAsTheirDecimals) {
    // Sample2.rd's writer: 4.98 -> 4.980000019073486 and so on; 877 points from 4.98 to 40.02.
    Rd rd;
    rd.step = static_cast<double>(0.04f);
    rd.start = static_cast<double>(4.98f);
    rd.end = static_cast<double>(40.02f);
    rd.packed.assign(877, 81);
    rd.diffractometer = rd.anode = '0';
    rd.focus = '3';
    const auto result = read_memory(rd.bytes());
    ASSERT_TRUE(result) << message_of(result);
    const Scan& scan = result->scans[0];
    ASSERT_EQ(scan.x.size(), 877u);
    EXPECT_EQ(scan.x, evenly_spaced(4.98, 0.04, 877));
    EXPECT_EQ(scan.y.front(), 65.61);
}

TEST(ScanPhilipsRd, ThePointCountIsTheRoundedQuotient) {
    // (87.59999 - 0) / 0.1 = 875.9999: 877 points, where a truncated quotient gives 876.
    Rd rd;
    rd.step = 0.1;
    rd.start = 0;
    rd.end = 87.59999;
    rd.packed.assign(877, 3);
    const auto result = read_memory(rd.bytes());
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(result->scans[0].y.size(), 877u);
    EXPECT_FALSE(result->meta.find("trailing_bytes"));
}

TEST(ScanPhilipsRd, VersionFiveCountsFrom810AndItsSecondAnode) {
    Rd rd;
    rd.magic = "V5RD";
    rd.anode = 0;
    rd.v5_anode = 1;  // the second instance is the one read
    const auto result = read_memory(rd.bytes());
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(result->scans[0].y.front(), 153.76);
    EXPECT_EQ(result->scans[0].y.size(), 6u);
    EXPECT_EQ(meta_of<std::string>(result->meta, "version"), "V5RD");
    EXPECT_EQ(meta_of<std::string>(result->meta, "anode"), "Mo");
}

TEST(ScanPhilipsRd, CountsCutShortKeepThePointsPresent) {
    const std::string whole = Rd().bytes();
    const struct {
        std::size_t size;
        std::size_t points;  // 0: refused
        std::string_view message;
    } cases[] = {
        {250 + 2 * 3 + 1, 3, ""},  // half a count is no count
        {250 + 2, 1, ""},
        {251, 0, "philips_rd: the input ends before the first count (byte 250)"},
        {250, 0, "philips_rd: the input ends before the first count (byte 250)"},
        {249, 0, "philips_rd: the input ends in the 250-byte header (byte 249)"},
        {3, 0, "philips_rd: not a Philips RD file: it does not start with V3RD or V5RD (byte 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto result = read_memory(std::string_view(whole).substr(0, c.size));
        if (c.points == 0) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(), c.message);
            continue;
        }
        ASSERT_TRUE(result) << message_of(result);
        const Scan& scan = result->scans[0];
        EXPECT_EQ(scan.y.size(), c.points);
        EXPECT_EQ(scan.x.size(), c.points);
        EXPECT_EQ(meta_of<std::string>(scan.meta, "status"), "truncated");
        EXPECT_EQ(meta_of<std::int64_t>(scan.meta, "points_expected"), 6);
        EXPECT_TRUE(meta_of<bool>(result->meta, "truncated"));
    }
}

TEST(ScanPhilipsRd, BytesAfterTheCountsAreCounted) {
    const std::string bytes = Rd().bytes() + std::string(3, '\0');
    const auto result = read_memory(bytes);
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(result->scans[0].y.size(), 6u);
    EXPECT_EQ(meta_of<std::int64_t>(result->meta, "trailing_bytes"), 3);
    TempFile file("scan.rd", bytes);
    auto source = ByteSource::open_file(file.path());
    ASSERT_TRUE(source);
    const auto from_file = read_philips_rd(std::move(*source));
    ASSERT_TRUE(from_file) << message_of(from_file);
    EXPECT_EQ(meta_of<std::int64_t>(from_file->meta, "trailing_bytes"), 3);
}

TEST(ScanPhilipsRd, OtherKindsVersionsAndRangesAreRefused) {
    const struct {
        std::string magic;
        double step, start, end;
        std::string_view message;
    } cases[] = {
        {"V3DI", 0.02, 5, 5.1, "philips_rd: the file holds a peak list (DI), not a scan (byte 2)"},
        {"V5BK", 0.02, 5, 5.1, "philips_rd: the file holds a background (BK), not a scan (byte 2)"},
        {"V32D", 0.02, 5, 5.1, "philips_rd: the file holds a second derivative (2D), not a scan (byte 2)"},
        {"D3RD", 0.02, 5, 5.1, "philips_rd: version D3 (angles packed in 16 bits) is not read (byte 0)"},
        {"V4RD", 0.02, 5, 5.1, "philips_rd: not a Philips RD file: it does not start with V3RD or V5RD (byte 0)"},
        {"V3RD", 0, 5, 5.1, "philips_rd: the range from 5 to 5.1 in steps of 0 is no scan (byte 214)"},
        {"V3RD", 0.02, 5, 4, "philips_rd: the range from 5 to 4 in steps of 0.02 is no scan (byte 214)"},
        {"V3RD", 0.02, std::nan(""), 5, "philips_rd: the range from nan to 5 in steps of 0.02 is no scan (byte 214)"},
        {"V3RD", 1e-12, 0, 150, "philips_rd: the range from 0 to 150 in steps of 1e-12 is no scan (byte 214)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Rd rd;
        rd.magic = c.magic;
        rd.step = c.step;
        rd.start = c.start;
        rd.end = c.end;
        const auto result = read_memory(rd.bytes());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
    }
}

TEST(ScanPhilipsRd, DetectionTakesEveryKindOfTheHeaderAndNothingElse) {
    using namespace std::string_view_literals;
    for (const auto& [head, claimed] : {std::pair{"V3RD\0\0"sv, true}, {"V5RD"sv, true}, {"V3DI"sv, true},
                                        {"D3RD"sv, true}, {"V3R"sv, false}, {"V4RD"sv, false},
                                        {"v3rd"sv, false}}) {
        EXPECT_EQ(detect_format(std::span(head.data(), head.size()), "") == Format::philips_rd, claimed) << head;
    }
    // A peak list is claimed, so that its refusal says what it is.
    Rd rd;
    rd.magic = "V3DI";
    const std::string bytes = rd.bytes();
    const auto result = read_measurement(ByteSource::memory(std::span(bytes.data(), bytes.size())), "peaks.di", {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().format(), Format::philips_rd);
}

}  // namespace
}  // namespace difrak::scans
