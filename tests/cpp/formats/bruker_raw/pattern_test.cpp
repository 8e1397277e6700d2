#include "formats/bruker_raw/pattern.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "helpers.hpp"

namespace difrak {
namespace {

using testing::bits_of;
using testing::read_text;
using V = std::vector<double>;
using testing::evenly_spaced;

constexpr const char* header_error = "Unsupported Bruker RAW header";
constexpr const char* block_error = "Failed to locate Bruker RAW data block";
constexpr const char* metadata_error = "Failed to locate Bruker RAW start/step metadata";

// Little-endian bytes written at fixed offsets; the buffer grows with zero bytes as needed.
class Bytes {
public:
    explicit Bytes(std::size_t size = 0) : data_(size, '\0') {}

    Bytes& text(std::size_t at, std::string_view text) {
        grow(at + text.size());
        std::copy(text.begin(), text.end(), data_.begin() + static_cast<std::ptrdiff_t>(at));
        return *this;
    }
    Bytes& u32(std::size_t at, std::uint32_t value) { return le(at, value, 4); }
    Bytes& f32(std::size_t at, float value) { return le(at, std::bit_cast<std::uint32_t>(value), 4); }
    Bytes& f64(std::size_t at, double value) { return le(at, std::bit_cast<std::uint64_t>(value), 8); }
    Bytes& f32s(std::size_t at, const std::vector<float>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) f32(at + 4 * i, values[i]);
        return *this;
    }
    Bytes& fill(std::size_t at, std::size_t count, unsigned char byte) {
        grow(at + count);
        std::fill_n(data_.begin() + static_cast<std::ptrdiff_t>(at), count, static_cast<char>(byte));
        return *this;
    }
    Bytes& resize(std::size_t size) {
        data_.resize(size, '\0');
        return *this;
    }

    const std::string& str() const { return data_; }
    std::span<const char> span() const { return {data_.data(), data_.size()}; }
    std::size_t size() const { return data_.size(); }

private:
    void grow(std::size_t size) {
        if (data_.size() < size) data_.resize(size, '\0');
    }
    Bytes& le(std::size_t at, std::uint64_t value, std::size_t width) {
        grow(at + width);
        for (std::size_t i = 0; i < width; ++i)
            data_[at + i] = static_cast<char>(static_cast<unsigned char>(value >> (8 * i)));
        return *this;
    }

    std::string data_;
};

// Any byte of 10 or more followed by three zero bytes reads as a count: "RAW" followed by zeros
// holds the count 87 ('W') at offset 2, "RAW4.00" followed by zeros the count 48 ('0') at offset
// 6, and 10.0 followed by 0.5 the count 64 (10.0's top byte 0x40, then 0.5's low zero bytes).
// Fixtures that must hold no count but their own start with this header instead, whose 9 reads
// as a count too small, and 0x0957 as one too large for a file under 9564 bytes; where they hold
// several counts, their doubles have no zero byte (10.1, 0.1, 0.3, 0.7, ...).
constexpr std::string_view quiet_header = "RAW\x09";

// Intensities near 257 without two zero bytes in a row anywhere (bits 0x43808080 + i), so that
// no offset inside the block reads as a count.
std::vector<float> quiet_values(std::size_t n) {
    std::vector<float> values;
    for (std::size_t i = 0; i < n; ++i)
        values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(0x43808080u + i)));
    return values;
}

// The usual layout: the header and zeros, start at 100, step at 108, the count at 116 and the
// intensities from 120 to the end.
Bytes scan_file(double start, double step, const std::vector<float>& values) {
    Bytes b;
    b.text(0, quiet_header);
    b.f64(100, start).f64(108, step).u32(116, static_cast<std::uint32_t>(values.size()));
    b.f32s(120, values);
    return b;
}

std::vector<float> ramp(std::size_t n, float first = 100.0f) {
    std::vector<float> values;
    for (std::size_t i = 0; i < n; ++i) values.push_back(first + static_cast<float>(i));
    return values;
}

V widened(const std::vector<float>& values) { return V(values.begin(), values.end()); }

ReadResult parse(const std::string& bytes) {
    return parse_bruker_raw(ByteSource::memory(std::span(bytes.data(), bytes.size())));
}

std::string error_of(const ReadResult& result) {
    return result.has_value() ? std::string("<pattern>") : result.error().message();
}

TEST(BrukerRaw, ReadsTheSmallestExampleFile) {
    const std::vector<float> values = {0.0f, 1.5f, 2.0f, 1000.0f, 7.25f, 0.0f, 3.0f, 12.0f, 99.0f, 5.0f};
    Bytes b(100);
    b.text(0, "RAW").f64(100, 10.0).f64(108, 0.02).u32(116, 10).f32s(120, values);
    ASSERT_EQ(b.size(), 160u);

    const auto direct = parse(b.str());
    ASSERT_TRUE(direct.has_value()) << error_of(direct);
    EXPECT_EQ(direct->x, evenly_spaced(10.0, 0.02, 10));
    EXPECT_EQ(bits_of(direct->x[3]), bits_of(10.0 + 0.06));  // 0.02 * 3 == 0.06 exactly rounded
    EXPECT_EQ(direct->y, widened(values));
    EXPECT_FALSE(direct->e.has_value());

    // The same through both entry points: the zero byte sends "raw" to this reader.
    const auto sniffed = read_text(b.str(), "scan.RAW");
    ASSERT_TRUE(sniffed.has_value()) << error_of(sniffed);
    EXPECT_EQ(sniffed->x, direct->x);
    EXPECT_EQ(sniffed->y, direct->y);
    testing::TempFile file("scan.raw", b.str());
    const auto from_file = read(file.path());
    ASSERT_TRUE(from_file.has_value()) << error_of(from_file);
    EXPECT_EQ(from_file->x, direct->x);
    EXPECT_EQ(from_file->y, direct->y);
}

TEST(BrukerRaw, MemoryInputIsReadFromItsPosition) {
    const auto file = scan_file(10.0, 0.5, ramp(12));
    const std::string bytes = "junk" + file.str();
    auto source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    ASSERT_TRUE(source.seek(4).has_value());
    const auto result = parse_bruker_raw(std::move(source));
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->x, evenly_spaced(10.0, 0.5, 12));
    EXPECT_EQ(result->y, widened(ramp(12)));
}

TEST(BrukerRaw, ReadFailureIsPassedOn) {
    testing::TempFile file("dir.raw", "");
    auto source = ByteSource::open_file(file.dir());  // a directory opens but cannot be read
    ASSERT_TRUE(source.has_value());
    const auto result = parse_bruker_raw(std::move(*source));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ReadError::Kind::Io);
    EXPECT_EQ(result.error().message(), "Is a directory (os error 21)");
}

TEST(BrukerRaw, SignatureAndLength) {
    const std::string good = scan_file(10.0, 0.5, ramp(12)).str();
    struct Case {
        std::string name;
        std::string bytes;
        std::string error;  // empty: loads
    };
    std::string lower = good, other = good, shifted = " " + good.substr(0, good.size() - 1);
    lower[0] = 'r';
    other[2] = 'X';
    std::string no_version = good;
    no_version[3] = '\0';
    std::string odd_version = good;
    odd_version.replace(3, 4, "\xFF\x01zz");
    const std::vector<Case> cases = {
        {"empty", "", header_error},
        {"31 bytes with the signature", Bytes(31).text(0, "RAW").str(), header_error},
        {"31 bytes, the rest of a file", good.substr(0, 31), header_error},
        {"32 bytes with the signature", Bytes(32).text(0, "RAW").str(), block_error},
        {"lower case", lower, header_error},
        {"third letter differs", other, header_error},
        {"signature not at byte 0", shifted, header_error},
        {"version text", good, ""},
        {"no version text", no_version, ""},
        {"any bytes after the signature", odd_version, ""},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.bytes);
        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << c.name << ": " << error_of(result);
            EXPECT_EQ(result->y, widened(ramp(12))) << c.name;
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error().kind(), ReadError::Kind::Parse) << c.name;
            EXPECT_EQ(result.error().message(), c.error) << c.name;
        }
    }
}

TEST(BrukerRaw, CountRangeAndRoomForTheBlock) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string error;
    };
    // The count at 116 names a block that would start at or before it.
    Bytes starts_at_count;
    starts_at_count.text(0, "RAW").f64(100, 1.0).f64(108, 0.1).u32(116, 10).resize(116 + 40);
    Bytes starts_before_count = starts_at_count;
    starts_before_count.resize(116 + 39);
    Bytes too_long;  // 4n > L
    too_long.text(0, "RAW").f64(100, 1.0).f64(108, 0.1).u32(116, 100).resize(300);
    const std::vector<Case> cases = {
        {"nothing but zeros", Bytes(200).text(0, "RAW").str(), block_error},
        {"count 9", scan_file(1.0, 0.1, ramp(9)).str(), block_error},
        {"count 10", scan_file(1.0, 0.1, ramp(10)).str(), ""},
        {"block starts at the count", starts_at_count.str(), block_error},
        {"block starts before the count", starts_before_count.str(), block_error},
        {"block longer than the file", too_long.str(), block_error},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.bytes);
        EXPECT_EQ(result.has_value() ? "" : result.error().message(), c.error) << c.name;
    }
}

TEST(BrukerRaw, SampledIntensityLimits) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {0.0f, true},
        {-0.0f, true},
        {1.0e9f, true},
        {std::nextafter(1.0e9f, inf), false},
        {std::numeric_limits<float>::denorm_min(), true},
        {-std::numeric_limits<float>::denorm_min(), false},
        {-1.0f, false},
        {inf, false},
        {-inf, false},
        {std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        for (const std::size_t at : {std::size_t{0}, std::size_t{11}}) {  // first and last value
            auto values = ramp(12);
            values[at] = c.value;
            const auto result = parse(scan_file(10.0, 0.5, values).str());
            if (c.accepted) {
                ASSERT_TRUE(result.has_value()) << c.value << " at " << at << ": " << error_of(result);
                EXPECT_EQ(bits_of(result->y[at]), bits_of(static_cast<double>(c.value)));
            } else {
                EXPECT_EQ(error_of(result), block_error) << c.value << " at " << at;
            }
        }
    }
}

// Which values of an n-point block are tested: min(n, 16) indices spread evenly, computed in
// integers, the first and the last always among them.
TEST(BrukerRaw, OnlySampledIntensitiesAreTested) {
    const std::vector<std::pair<std::uint32_t, std::set<std::size_t>>> cases = {
        {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {31, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}},
        {1000, {0, 66, 133, 199, 266, 333, 399, 466, 532, 599, 666, 732, 799, 865, 932, 999}},
    };
    for (const auto& [n, sampled] : cases) {
        for (std::size_t bad = 0; bad < n; ++bad) {
            auto values = quiet_values(n);
            values[bad] = -values[bad];
            const auto result = parse(scan_file(0.0, 0.01, values).str());
            if (sampled.contains(bad)) {
                EXPECT_EQ(error_of(result), block_error) << "n " << n << " index " << bad;
            } else {
                ASSERT_TRUE(result.has_value()) << "n " << n << " index " << bad << ": " << error_of(result);
                EXPECT_EQ(result->y, widened(values)) << "n " << n << " index " << bad;
            }
        }
    }
}

TEST(BrukerRaw, LargestCountWins) {
    const auto values = ramp(20);
    // Count 20 with its pair at 100 and its block right after it; count 19 (a block of the last
    // 19 values) with its own pair in front of it, further from or right next to the larger one.
    for (const std::size_t small_at : {std::size_t{56}, std::size_t{96}}) {
        auto b = scan_file(10.1, 0.1, values);
        b.f64(small_at - 16, 50.3).f64(small_at - 8, 0.7).u32(small_at, 19);
        const auto result = parse(b.str());
        ASSERT_TRUE(result.has_value()) << error_of(result);
        EXPECT_EQ(result->x, evenly_spaced(10.1, 0.1, 20));
        EXPECT_EQ(result->y, widened(values));
    }
    // The larger count after the smaller one.
    Bytes b;
    b.text(0, quiet_header).f64(100, 50.3).f64(108, 0.7).u32(116, 12);
    b.f64(200, 10.1).f64(208, 0.1).u32(216, 20).f32s(220, values);
    const auto result = parse(b.str());
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->x, evenly_spaced(10.1, 0.1, 20));
    // A larger count whose block fails its samples does not count.
    auto bad = values;
    bad[0] = -5.0f;
    Bytes c;
    c.text(0, quiet_header).f64(100, 50.3).f64(108, 0.7).u32(116, 12).u32(150, 20).f32s(220, bad);
    const auto smaller = parse(c.str());
    ASSERT_TRUE(smaller.has_value()) << error_of(smaller);
    EXPECT_EQ(smaller->x, evenly_spaced(50.3, 0.7, 12));
    EXPECT_EQ(smaller->y, widened(std::vector<float>(bad.end() - 12, bad.end())));
}

TEST(BrukerRaw, TiedCountsAreTriedInOrder) {
    const auto values = ramp(20);
    struct Case {
        std::string name;
        Bytes bytes;
        std::string error;
        double start = 0, step = 0;
    };
    auto base = [&] {
        Bytes b;
        b.text(0, quiet_header).f32s(400, values);
        return b;
    };
    std::vector<Case> cases;
    {   // Both copies have a pair: the first wins.
        auto b = base();
        b.f64(100, 10.1).f64(108, 0.1).u32(116, 20);
        b.f64(200, 20.3).f64(208, 0.3).u32(216, 20);
        cases.push_back({"both plausible", b, "", 10.1, 0.1});
    }
    {   // The first copy has only zeros before it: the second is used.
        auto b = base();
        b.u32(116, 20);
        b.f64(200, 20.3).f64(208, 0.3).u32(216, 20);
        cases.push_back({"first implausible", b, "", 20.3, 0.3});
    }
    {   // Three copies, the first two without a pair.
        auto b = base();
        b.u32(30, 20).u32(116, 20);
        b.f64(300, 5.7).f64(308, 0.7).u32(316, 20);
        cases.push_back({"third of three", b, "", 5.7, 0.7});
    }
    {   // Copies 24 bytes apart: the second copy's window reaches past the first copy, where a
        // pair that the first copy could not see is found. (The 0xFF bytes keep 0.7's top byte
        // from reading as the count 63.)
        auto b = base();
        b.u32(116, 20).f64(120, 20.3).f64(128, 0.7).u32(136, 0xFFFFFFFF).u32(140, 20);
        cases.push_back({"pair between close copies", b, "", 20.3, 0.7});
    }
    {   // The pair the second copy finds starts on the first copy's count: its start is the
        // count 20 and four zero bytes read as a double.
        auto b = base();
        b.u32(116, 20).f64(124, 0.7).u32(132, 0xFFFFFFFF).u32(136, 0xFFFFFFFF).u32(140, 20);
        cases.push_back({"pair over the first copy", b, "", std::bit_cast<double>(std::uint64_t{20}), 0.7});
    }
    {   // A copy below offset 16 is skipped, not fatal.
        auto b = base();
        b.u32(8, 20).f64(200, 20.3).f64(208, 0.3).u32(216, 20);
        cases.push_back({"first below 16", b, "", 20.3, 0.3});
    }
    {   // No copy has a pair.
        auto b = base();
        b.u32(116, 20).u32(216, 20);
        cases.push_back({"none plausible", b, metadata_error});
    }
    {   // A smaller count with a pair is never tried.
        auto b = base();
        b.u32(116, 20).u32(216, 20);
        b.f64(300, 5.7).f64(308, 0.7).u32(316, 12);
        cases.push_back({"smaller count not tried", b, metadata_error});
    }
    for (const auto& c : cases) {
        const auto result = parse(c.bytes.str());
        if (!c.error.empty()) {
            EXPECT_EQ(error_of(result), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(result.has_value()) << c.name << ": " << error_of(result);
        EXPECT_EQ(result->x, evenly_spaced(c.start, c.step, 20)) << c.name;
        EXPECT_EQ(result->y, widened(values)) << c.name;
    }
}

TEST(BrukerRaw, WinningCountBelowOffset16) {
    const auto values = ramp(20);
    for (const std::size_t at : {std::size_t{3}, std::size_t{8}, std::size_t{15}}) {
        Bytes b;
        b.text(0, "RAW").u32(at, 20);
        b.f64(100, 10.0).f64(108, 0.5).u32(116, 12);  // smaller count with a pair
        b.f32s(200, values);
        EXPECT_EQ(error_of(parse(b.str())), metadata_error) << at;
    }
    // Counts read from the header's text: they beat a real count that is smaller.
    for (const std::string_view header : {std::string_view("RAW"), std::string_view("RAW4.00")}) {
        Bytes text_count;
        text_count.text(0, header).f64(200, 10.0).f64(208, 0.5).u32(216, 40).f32s(220, ramp(40));
        EXPECT_EQ(error_of(parse(text_count.str())), metadata_error) << header;
        auto larger = text_count;
        larger.u32(216, 100).f32s(220, ramp(100));
        const auto result = parse(larger.str());
        ASSERT_TRUE(result.has_value()) << header << ": " << error_of(result);
        EXPECT_EQ(result->x, evenly_spaced(10.0, 0.5, 100));
    }

    // At 16 exactly the pair at 0 is read (the signature's bytes are part of it).
    Bytes b(200);
    b.u32(16, 20).f32s(200, values);
    b.f64(0, 0.0).text(0, "RAW").f64(8, 0.5);
    const double start = std::bit_cast<double>(std::uint64_t{0x574152});
    const auto result = parse(b.str());
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->x, evenly_spaced(start, 0.5, 20));
}

// A block with a pair written at 100/108 and the count at 116.
std::optional<BrukerStartStep> pair_before_count(double start, double step, std::uint32_t n) {
    Bytes b(200);
    b.f64(100, start).f64(108, step).u32(116, n);
    return find_bruker_start_step(b.span(), 116, n);
}

TEST(BrukerRaw, StartStepLimits) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double start, step;
        std::uint32_t n;
        bool accepted;
    };
    const std::vector<Case> cases = {
        // step
        {0.0, 10.0, 10, true},
        {0.0, std::nextafter(10.0, inf), 10, false},
        {0.0, 1e-5, 10, true},
        {0.0, std::nextafter(1e-5, 0.0), 10, false},
        {0.0, std::numeric_limits<double>::denorm_min(), 10, false},
        {0.0, 0.0, 10, false},
        {0.0, -0.0, 10, false},
        {0.0, -0.02, 10, false},
        {0.0, inf, 10, false},
        {0.0, nan, 10, false},
        // start
        {-180.0, 0.02, 10, true},
        {std::nextafter(-180.0, -inf), 0.02, 10, false},
        {-inf, 0.02, 10, false},
        {inf, 0.02, 10, false},
        {nan, 0.02, 10, false},
        // end = start + (n - 1) * step
        {350.0, 1.0, 11, true},
        {std::nextafter(350.0, inf), 1.0, 11, false},
        {350.0, 1.0, 12, false},
        {360.0, 10.0, 1, true},  // one point: the end is the start
        {360.0, 10.0, 0, true},
        {std::nextafter(360.0, inf), 10.0, 1, false},
        {-180.0, 10.0, 55, true},   // -180 + 54 * 10 = 360
        {-180.0, 10.0, 56, false},
    };
    for (const auto& c : cases) {
        const auto pair = pair_before_count(c.start, c.step, c.n);
        EXPECT_EQ(pair.has_value(), c.accepted) << c.start << " " << c.step << " n " << c.n;
        if (pair && c.accepted) {
            EXPECT_EQ(bits_of(pair->start), bits_of(c.start));
            EXPECT_EQ(bits_of(pair->step), bits_of(c.step));
        }
    }
    // The same limits seen through the reader: the implausible pairs are the only ones.
    const auto at_edges = parse(scan_file(-180.0, 10.0, ramp(55)).str());
    ASSERT_TRUE(at_edges.has_value()) << error_of(at_edges);
    EXPECT_EQ(at_edges->x.back(), 360.0);
    EXPECT_EQ(error_of(parse(scan_file(-180.0, 10.0, ramp(56)).str())), metadata_error);
    EXPECT_EQ(error_of(parse(scan_file(0.0, std::nextafter(1e-5, 0.0), ramp(12)).str())), metadata_error);
    EXPECT_EQ(error_of(parse(scan_file(0.0, -0.5, ramp(12)).str())), metadata_error);
}

TEST(BrukerRaw, StartStepWindowAndOrder) {
    constexpr std::size_t p = 116;
    struct Pair {
        std::size_t at;
        double start, step;
    };
    struct Case {
        std::string name;
        std::vector<Pair> pairs;  // written in this order
        std::optional<double> start;
    };
    const std::vector<Case> cases = {
        {"directly before", {{p - 16, 1.0, 0.5}}, 1.0},
        {"lowest of the window", {{p - 64, 2.0, 0.5}}, 2.0},
        {"just outside the window", {{p - 65, 3.0, 0.5}}, std::nullopt},
        {"lowest first", {{p - 60, 4.0, 0.5}, {p - 40, 5.0, 0.5}}, 4.0},
        {"directly before goes first", {{p - 64, 6.0, 0.5}, {p - 16, 7.0, 0.5}}, 7.0},
        {"odd offset", {{p - 33, 100.0, 0.5}}, 100.0},
    };
    for (const auto& c : cases) {
        Bytes b(200);
        for (const auto& pair : c.pairs) b.f64(pair.at, pair.start).f64(pair.at + 8, pair.step);
        b.u32(p, 20);
        const auto found = find_bruker_start_step(b.span(), p, 20);
        ASSERT_EQ(found.has_value(), c.start.has_value()) << c.name;
        if (found) {
            EXPECT_EQ(found->start, *c.start) << c.name;
            EXPECT_EQ(found->step, 0.5) << c.name;
        }
    }

    // Pairs that overlap the count are tried too: at p - 4 the start's high half is the count.
    Bytes overlap(200);
    overlap.u32(p, 20).f64(p + 4, 0.5);
    const auto found = find_bruker_start_step(overlap.span(), p, 20);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(bits_of(found->start), std::uint64_t{20} << 32);
    EXPECT_EQ(found->step, 0.5);
}

TEST(BrukerRaw, StartStepOffsetsAgainstTheLength) {
    Bytes b(40);
    b.f64(24, 1.0).f64(32, 0.5);
    // The count offset may be the length itself; the pair ending there is read.
    auto found = find_bruker_start_step(b.span(), 40, 10);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->start, 1.0);
    EXPECT_EQ(find_bruker_start_step(b.span(), 41, 10), std::nullopt);
    // Offsets whose pair would run past the end are skipped: the pair at 30 lies in the window
    // but ends past the 40 bytes handed over.
    Bytes tail(64);
    tail.f64(30, 100.0).f64(38, 0.5);
    EXPECT_EQ(find_bruker_start_step(tail.span().first(40), 40, 10), std::nullopt);
    EXPECT_TRUE(find_bruker_start_step(tail.span().first(46), 46, 10).has_value());
    // Below 16 nothing is read, even with a pair at 0.
    Bytes low(40);
    low.f64(0, 1.0).f64(8, 0.5);
    EXPECT_EQ(find_bruker_start_step(low.span(), 15, 10), std::nullopt);
    found = find_bruker_start_step(low.span(), 16, 10);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->step, 0.5);
    EXPECT_EQ(find_bruker_start_step(std::span<const char>(), 0, 10), std::nullopt);
}

TEST(BrukerRaw, TrailingBytesShiftTheBlock) {
    const auto values = ramp(12);
    auto b = scan_file(10.0, 0.5, values);
    b.f32(b.size(), 5.0f);  // four bytes after the intensities
    const auto result = parse(b.str());
    ASSERT_TRUE(result.has_value()) << error_of(result);
    V expected(values.begin() + 1, values.end());
    expected.push_back(5.0);
    EXPECT_EQ(result->y, expected);
    EXPECT_EQ(result->x, evenly_spaced(10.0, 0.5, 12));

    // Two bytes: every value is read from the upper half of one written float and the lower half
    // of the next (00 00 80 3F | 00 00 80 3F -> 80 3F 00 00).
    auto shifted = scan_file(10.0, 0.5, std::vector<float>(12, 1.0f));
    shifted.resize(shifted.size() + 2);
    const auto straddled = parse(shifted.str());
    ASSERT_TRUE(straddled.has_value()) << error_of(straddled);
    const double straddle = static_cast<double>(std::bit_cast<float>(std::uint32_t{0x3F80}));
    EXPECT_EQ(straddled->y, V(12, straddle));
}

TEST(BrukerRaw, LargestCountAccepted) {
    // In a file this long almost any zero bytes would read as some smaller count, so every byte
    // but the count's top one is non-zero: 0x4C4C4C4C is the intensity 53555504 and too large a
    // count wherever it is read.
    const double start = std::bit_cast<double>(std::uint64_t{0x3FF1111111111111});
    const float value = std::bit_cast<float>(std::uint32_t{0x4C4C4C4C});
    for (const std::uint32_t n : {5'000'000u, 5'000'001u}) {
        Bytes b;
        b.fill(0, 120 + std::size_t{4} * n, 0x4C);
        b.text(0, "RAW").f64(100, start).f64(108, 1e-5).u32(116, n).f32(120, 3.3f);
        const auto result = parse(b.str());
        if (n == 5'000'000u) {
            ASSERT_TRUE(result.has_value()) << error_of(result);
            ASSERT_EQ(result->x.size(), n);
            ASSERT_EQ(result->y.size(), n);
            EXPECT_EQ(result->y.front(), static_cast<double>(3.3f));
            EXPECT_EQ(result->y[1], static_cast<double>(value));
            EXPECT_EQ(result->y.back(), static_cast<double>(value));
            EXPECT_EQ(result->x, evenly_spaced(start, 1e-5, n));
        } else {
            EXPECT_EQ(error_of(result), block_error);
        }
    }
}

// Every prefix of a file (and the file cut at the front) gives a pattern or one of the reader's
// own errors; sanitizer builds check that nothing is read out of bounds.
TEST(BrukerRaw, EveryTruncatedPrefix) {
    auto b = scan_file(10.0, 0.5, ramp(40));
    b.f64(34, 1.0).f64(42, 0.5).u32(50, 12);  // a second, smaller candidate with its own pair
    const std::string whole = b.str();
    const std::set<std::string> errors = {header_error, block_error, metadata_error};
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        const auto result = parse(whole.substr(0, length));
        if (result.has_value()) {
            EXPECT_EQ(result->x.size(), result->y.size()) << length;
            EXPECT_FALSE(result->e.has_value());
        } else {
            EXPECT_TRUE(errors.contains(result.error().message()))
                << length << ": " << result.error().message();
        }
        if (length < 32) {
            EXPECT_EQ(error_of(result), header_error) << length;
        }
    }
    ASSERT_TRUE(parse(whole).has_value());
}

struct RealCase {
    const char* file;
    std::string error;  // empty: loads
    std::size_t n = 0;
    std::uint64_t start_bits = 0, step_bits = 0;
    std::vector<std::pair<std::size_t, double>> y;  // (index, value) checks
};

TEST(BrukerRaw, RealFiles) {
    const std::vector<RealCase> cases = {
        // Start and step are stored as 64-bit floats before the count.
        {"bruker_raw/v4_RAW4.00_xrdpattern_bruker.raw", "", 4059,
         bits_of(37.0001), bits_of(0x1.4f20946f98244p-6),
         {{0, 7264}, {1, 7202}, {2, 7335}, {4058, 7043}}},
        // Each point is an intensity and a 32-bit 1; the search lands on a count of 451 whose
        // block is the last 1804 bytes, and the first copy of 451 with a plausible pair in front
        // of it is at 8930.
        {"bruker_raw/v4_RAW4.00_nomad_TwoTheta_scan_scrambled.raw", "", 451,
         bits_of(0x1.300000001c324p-178), bits_of(0x1.7000000014416p-10),
         {{0, std::bit_cast<float>(std::uint32_t{1})}, {1, 420.2622375488281}}},
        {"bruker_raw/v4_RAW4.00_xrdpattern_Spinel.raw", "", 3911,
         bits_of(10.0001), bits_of(0x1.4f20946f98244p-6),
         {{0, 6851}, {1, 6759}, {2, 6917}, {3910, 10137}}},
        // Older layouts store start and step elsewhere (or as 32-bit floats).
        {"bruker_raw/v2_RAW2_pyxrd_brk_raw2_zincite.raw", metadata_error, 0, 0, 0, {}},
        {"bruker_raw/v3_RAW1.01_xylib_BT86.raw", metadata_error, 0, 0, 0, {}},
        {"bruker_raw/v3_RAW1.01_xylib_Cu3Au-1.raw", metadata_error, 0, 0, 0, {}},
        {"bruker_raw/v3_RAW1.01_xylib_Cu3Au-2.raw", metadata_error, 0, 0, 0, {}},
        {"bruker_raw/v3_RAW1.01_xylib_format1_3ranges.raw", metadata_error, 0, 0, 0, {}},
        {"bruker_raw/v3_RAW1.01_chameleon_brukerraw_test.RAW", metadata_error, 0, 0, 0, {}},
        {"bruker_raw/v3_RAW1.01_chameleon_test.RAW", metadata_error, 0, 0, 0, {}},
        {"bruker_raw/v3_RAW1.01_dash_Tutorial_06.raw", metadata_error, 0, 0, 0, {}},
        {"bruker_raw/v3_RAW1.01_powdR_D5000_1.RAW", metadata_error, 0, 0, 0, {}},
        {"bruker_raw/v3_RAW1.01_reductus_test1.raw", metadata_error, 0, 0, 0, {}},
        {"bruker_raw/v3_RAW1.01_reductus_test2.raw", metadata_error, 0, 0, 0, {}},
        // Another instrument's binary file that also begins with "RAW".
        {"bruker_raw/not_bruker_STOE_RAW_1.06_xrdpattern_stoe.raw", metadata_error, 0, 0, 0, {}},
        {"stoe_raw/stoe_chemotion_LA_P-37cd_DUT-52Zr_act_EtOH.raw", metadata_error, 0, 0, 0, {}},
        // A text format with NUL bytes near its start, so the sniff sends it here; it begins ".RA".
        {"bruker_raw/not_bruker_dotRAW_maud_sio250.raw", "Unsupported Bruker RAW header", 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        DIFRAK_REAL_FILE(path, c.file);
        const std::string bytes = testing::slurp(path);
        ASSERT_FALSE(bytes.empty()) << path;
        for (const auto& result : {read(path), read_text(bytes, "x.raw")}) {
            if (!c.error.empty()) {
                EXPECT_EQ(error_of(result), c.error) << c.file;
                continue;
            }
            ASSERT_TRUE(result.has_value()) << c.file << ": " << error_of(result);
            ASSERT_EQ(result->x.size(), c.n) << c.file;
            ASSERT_EQ(result->y.size(), c.n) << c.file;
            EXPECT_FALSE(result->e.has_value());
            EXPECT_EQ(bits_of(result->x[0]), c.start_bits) << c.file;
            EXPECT_EQ(result->x, evenly_spaced(std::bit_cast<double>(c.start_bits),
                                               std::bit_cast<double>(c.step_bits), c.n))
                << c.file;
            for (const auto& [index, value] : c.y) EXPECT_EQ(result->y[index], value) << c.file << " " << index;
        }
    }
}

TEST(BrukerRaw, RealScanFigures) {
    DIFRAK_REAL_FILE(path, "bruker_raw/v4_RAW4.00_xrdpattern_bruker.raw");
    const auto result = read(path);
    ASSERT_TRUE(result.has_value()) << error_of(result);
    ASSERT_EQ(result->x.size(), 4059u);
    EXPECT_EQ(result->x[0], 37.0001);
    // The step is stored as 0.02045454498.
    EXPECT_NEAR(result->x[1] - result->x[0], 0.0204545, 5e-8);
    EXPECT_NEAR(result->x.back(), 120.0046435, 1e-6);
    EXPECT_TRUE(std::all_of(result->y.begin(), result->y.end(), [](double v) { return v >= 0; }));
}

}  // namespace
}  // namespace difrak
