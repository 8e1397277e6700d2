// STOE raw files, built here block by block, and the real one.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "helpers.hpp"
#include "front/read_measurement.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

using testing::evenly_spaced;
using testing::slurp;
using testing::TempFile;

void put_le(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_f32(std::string& bytes, std::size_t at, float value) {
    put_le(bytes, at, std::bit_cast<std::uint32_t>(value), 4);
}

struct Stoe {
    std::vector<std::uint32_t> counts = {4213, 4179, 4109, 1253, 1235};
    float start = 10.0f;
    float step = 0.015f;
    std::size_t header_blocks = 5;  // the intensities start at 5 * 512 = 0xA00
    std::string signature = "RAW_1.06Powdat";

    std::string bytes() const {
        const std::size_t data_blocks = (counts.size() * 4 + 511) / 512;
        const std::size_t file_blocks = header_blocks + data_blocks;
        std::string b(file_blocks * 512, '\0');
        b.replace(0, signature.size(), signature);
        b.replace(0x10, 15, "22-Sep-20 17:18");
        b.replace(0x20, 22, "This file has no Title");
        b.replace(0x40, 8, "line two");
        put_f32(b, 0x142, 1.20793f);
        put_f32(b, 0x146, 1.20839f);
        put_le(b, 0x1D2, counts.size() + 1, 2);
        put_le(b, 0x1DA, data_blocks, 2);
        put_le(b, 0x1DC, file_blocks, 2);
        b.replace(0x600, 8, "ceRUstoe");
        const std::size_t range = (header_blocks - 1) * 512;
        b.replace(range, 15, "22-Sep-20 17:18");
        b.replace(range + 0x10, 15, "22-Sep-20 18:21");
        put_le(b, range + 0x22, counts.size(), 2);
        const float end = static_cast<float>(static_cast<double>(start) +
                                             static_cast<double>(step) * static_cast<double>(counts.size() - 1));
        for (const auto& [at, value] : {std::pair{0x2C, start}, {0x30, start / 2}, {0x34, end},
                                        {0x38, end / 2}, {0x3C, step}, {0x40, step / 2}})
            put_f32(b, range + static_cast<std::size_t>(at), value);
        put_le(b, range + 0x78, 1129, 4);
        put_le(b, range + 0x7C, 5824, 4);
        for (std::size_t i = 0; i < counts.size(); ++i) put_le(b, header_blocks * 512 + 4 * i, counts[i], 4);
        return b;
    }
};

ScanResult read_memory(std::string_view bytes) {
    return read_stoe_raw(ByteSource::memory(std::span(bytes.data(), bytes.size())));
}

ScanResult read_both(const std::string& bytes) {
    auto from_memory = read_memory(bytes);
    TempFile file("scan.raw", bytes);
    auto source = ByteSource::open_file(file.path());
    EXPECT_TRUE(source);
    auto from_file = read_stoe_raw(std::move(*source));
    EXPECT_EQ(from_memory.has_value(), from_file.has_value());
    if (from_memory && from_file) {
        EXPECT_EQ(from_memory->scans[0].x, from_file->scans[0].x);
        EXPECT_EQ(from_memory->scans[0].y, from_file->scans[0].y);
        EXPECT_EQ(from_memory->meta.entries(), from_file->meta.entries());
        EXPECT_EQ(from_memory->scans[0].meta.entries(), from_file->scans[0].meta.entries());
    } else if (!from_memory && !from_file) {
        EXPECT_EQ(from_memory.error().message(), from_file.error().message());
    }
    return from_memory;
}

template <typename T>
T meta_of(const Meta& meta, std::string_view key) {
    const MetaValue* value = meta.find(key);
    if (!value || !std::holds_alternative<T>(*value)) {
        ADD_FAILURE() << "no metadata " << key << " of that type";
        return T{};
    }
    return std::get<T>(*value);
}

TEST(ScanStoeRaw, OneRangeOfCountsWithItsHeader) {
    const Stoe stoe;
    const auto result = read_both(stoe.bytes());
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->scans.size(), 1u);
    const Scan& scan = result->scans[0];
    EXPECT_EQ(scan.y, (std::vector<double>{4213, 4179, 4109, 1253, 1235}));
    EXPECT_EQ(scan.x, evenly_spaced(10.0, 0.015, 5));  // 0.015f is read as 0.015
    EXPECT_EQ(scan.axis, std::string("2Theta"));
    EXPECT_EQ(scan.unit, std::string("deg"));
    EXPECT_EQ(meta_of<std::string>(scan.meta, "started"), "2020-09-22T17:18");
    EXPECT_EQ(meta_of<std::string>(scan.meta, "ended"), "2020-09-22T18:21");
    EXPECT_EQ(meta_of<double>(scan.meta, "start_theta"), 5.0);
    EXPECT_EQ(meta_of<double>(scan.meta, "step_theta"), 0.0075);
    EXPECT_EQ(meta_of<std::int64_t>(scan.meta, "count_max"), 5824);
    EXPECT_FALSE(scan.meta.find("status"));
    const Meta& meta = result->meta;
    EXPECT_EQ(meta_of<double>(meta, "wavelength"), 1.20793);
    EXPECT_EQ(meta_of<double>(meta, "wavelength_ka2"), 1.20839);
    EXPECT_EQ(meta_of<std::string>(meta, "started"), "2020-09-22T17:18");
    EXPECT_EQ(meta_of<std::string>(meta, "title"), "This file has no Title\nline two");
    EXPECT_EQ(meta_of<std::string>(meta, "operator"), "ceRUstoe");
    EXPECT_FALSE(meta.find("truncated"));
}

TEST(ScanStoeRaw, TheBlockCountsPlaceTheRange) {
    // Three header blocks: the range header at 0x400, the intensities at 0x600, no operator block.
    Stoe stoe;
    stoe.header_blocks = 3;
    stoe.counts.assign(300, 7);  // more than one block of intensities
    stoe.counts.back() = 9;
    const auto result = read_both(stoe.bytes());
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->scans[0].y.size(), 300u);
    EXPECT_EQ(result->scans[0].y.back(), 9.0);
    EXPECT_FALSE(result->meta.find("operator"));
}

TEST(ScanStoeRaw, CountsCutShortKeepThePointsPresent) {
    Stoe stoe;
    std::string bytes = stoe.bytes();
    bytes.resize(0xA00 + 4 * 3 + 2);
    const auto result = read_both(bytes);
    ASSERT_TRUE(result) << result.error().message();
    const Scan& scan = result->scans[0];
    EXPECT_EQ(scan.y, (std::vector<double>{4213, 4179, 4109}));
    EXPECT_EQ(scan.x.size(), 3u);
    EXPECT_EQ(meta_of<std::string>(scan.meta, "status"), "truncated");
    EXPECT_EQ(meta_of<std::int64_t>(scan.meta, "points_expected"), 5);
    EXPECT_TRUE(meta_of<bool>(result->meta, "truncated"));
}

TEST(ScanStoeRaw, HeadersThatDoNotHoldTogetherNameTheField) {
    auto with = [](std::string bytes, std::size_t at, std::uint64_t value, std::size_t width) {
        put_le(bytes, at, value, width);
        return bytes;
    };
    const std::string good = Stoe{}.bytes();
    Stoe unknown;
    unknown.signature = "RAW_1.05Powdat";
    std::string long_end = good;
    put_f32(long_end, 0x800 + 0x34, 95.0f);
    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {
        {with(good, 0x1DC, 2, 2),
         "stoe_raw: the file length of 2 blocks (byte 0x1DC) leaves no range header before the 1 blocks of "
         "intensities (byte 0x1DA)"},
        {with(good, 0x822, 200, 2),
         "stoe_raw: range 1: 200 points (byte 0x822) do not fit in the 1 blocks of intensities (byte 0x1DA)"},
        {long_end, "stoe_raw: range 1: 5 points from 2θ 10 (byte 0x82C) in steps of 0.015 (byte 0x83C) do not end at 95 "
         "(byte 0x834)"},
        {with(good, 0x1DC, 60, 2), "stoe_raw: the input ends at byte 0xC00, in the range header at byte 0x7400"},
        {good.substr(0, 0xA00 + 3), "stoe_raw: range 1: the input ends before its first point (byte 0xA00)"},
        {good.substr(0, 300), "stoe_raw: the input ends in the 512-byte file header (byte 0x12C)"},
        {unknown.bytes(), "stoe_raw: unknown version \"RAW_1.05Powdat\" (this reader knows RAW_1.06Powdat)"},
        {"RAW1.01", "stoe_raw: not a STOE raw file: it does not start with \"RAW_1.06Powdat\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto result = read_both(c.bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message().substr(0, c.message.size()), c.message);
    }
}

// Every prefix reads as an error or as the first points, saying it is cut.
void expect_prefixes_consistent(const std::string& bytes) {
    const auto whole = read_memory(bytes);
    ASSERT_TRUE(whole) << whole.error().message();
    const Scan& full = whole->scans[0];
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const auto part = read_memory(std::string_view(bytes).substr(0, length));
        if (!part) {
            EXPECT_FALSE(part.error().message().empty());
            continue;
        }
        const Scan& got = part->scans[0];
        ASSERT_EQ(got.x.size(), got.y.size()) << length;
        ASSERT_LE(got.y.size(), full.y.size()) << length;
        EXPECT_TRUE(std::equal(got.y.begin(), got.y.end(), full.y.begin())) << length;
        EXPECT_TRUE(std::equal(got.x.begin(), got.x.end(), full.x.begin())) << length;
        if (got.y.size() < full.y.size()) {
            EXPECT_EQ(meta_of<std::int64_t>(got.meta, "points_expected"), static_cast<std::int64_t>(full.y.size()));
            EXPECT_TRUE(part->meta.find("truncated")) << length;
        }
    }
}

TEST(ScanStoeRaw, EveryPrefixOfABuiltFileIsAnErrorOrSaysItIsCut) { expect_prefixes_consistent(Stoe{}.bytes()); }

constexpr const char* kRealFile = "bruker_raw/not_bruker_STOE_RAW_1.06_xrdpattern_stoe.raw";

TEST(ScanStoeRaw, TheRealFile) {
    DIFRAK_REAL_FILE(path, kRealFile);
    // Found by its signature among the .raw files.
    const auto result = read_measurement(path, std::nullopt);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->format, Format::stoe_raw);
    ASSERT_EQ(result->scans.size(), 1u);
    const Scan& scan = result->scans[0];
    ASSERT_EQ(scan.y.size(), 5404u);
    EXPECT_EQ(scan.x.front(), 10.0);
    EXPECT_NEAR(scan.x.back(), 91.045, 1e-12);
    EXPECT_EQ(scan.x, evenly_spaced(10.0, 0.015, 5404));
    EXPECT_EQ(scan.y.front(), 4213.0);
    EXPECT_EQ(scan.y.back(), 1285.0);
    EXPECT_EQ(*std::min_element(scan.y.begin(), scan.y.end()), 1129.0);
    EXPECT_EQ(*std::max_element(scan.y.begin(), scan.y.end()), 5824.0);
    EXPECT_EQ(meta_of<std::int64_t>(scan.meta, "count_min"), 1129);
    EXPECT_EQ(meta_of<std::int64_t>(scan.meta, "count_max"), 5824);
    EXPECT_EQ(meta_of<double>(scan.meta, "start_theta"), 5.0);
    EXPECT_EQ(meta_of<std::string>(scan.meta, "ended"), "2020-09-22T18:21");
    EXPECT_EQ(scan.axis, std::string("2Theta"));
    EXPECT_EQ(meta_of<double>(result->meta, "wavelength"), 1.20793);
    EXPECT_EQ(meta_of<double>(result->meta, "wavelength_ka2"), 1.20839);
    EXPECT_EQ(meta_of<std::string>(result->meta, "started"), "2020-09-22T17:18");
    EXPECT_EQ(meta_of<std::string>(result->meta, "operator"), "ceRUstoe");
    EXPECT_EQ(meta_of<std::string>(result->meta, "title"), "This file has no Title");
}

TEST(ScanStoeRaw, EveryPrefixOfTheRealFileIsAnErrorOrSaysItIsCut) {
    DIFRAK_REAL_FILE(path, kRealFile);
    expect_prefixes_consistent(slurp(path));
}

}  // namespace
}  // namespace difrak::scans
