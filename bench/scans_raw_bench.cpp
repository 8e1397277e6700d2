// Throughput of difrak_scans's binary readers on generated files:
//   bruker v3   "RAW1.01", one range of 5,000,000 f32 intensities (20 MB)
//   bruker v4   "RAW4.00", one range of 5,000,000 data of 8 bytes (40 MB)
//   stoe        "RAW_1.06Powdat", 65,535 u32 counts (the most its 16-bit point count allows)
//   philips rd  "V3RD", 5,000,000 u16 packed counts p, each the count p²/100 (10 MB)
// Each is read from memory and from a file; beside them, the floors any reader pays: the
// intensities widened into a fresh block of doubles (what numpy's astype(float64) does after
// fromfile), and that plus the evenly spaced x, one after the other on one thread.
//
//   cmake -S . -B build-bench -G Ninja -DDIFRAK_BUILD_BENCH=ON && ninja -C build-bench scans_raw_bench
//   ./build-bench/scans_raw_bench [directory for the generated files, default /tmp]

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/evenly_spaced.hpp"
#include "base/huge_pages.hpp"
#include "base/little_endian.hpp"
#include "median_time.hpp"
#include "formats/readers.hpp"

namespace {

constexpr std::uint32_t kBrukerPoints = 5'000'000;
constexpr std::uint32_t kStoePoints = 65'535;

void put(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_f64(std::string& bytes, std::size_t at, double value) { put(bytes, at, std::bit_cast<std::uint64_t>(value), 8); }

std::vector<float> intensities(std::uint32_t n) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> draw(0.0f, 50000.0f);
    std::vector<float> y(n);
    for (float& v : y) v = std::floor(draw(rng));
    return y;
}

struct Generated {
    std::string bytes;
    std::size_t data_at;
    std::size_t datum;
    bool counts = false;  // u32 counts rather than f32 intensities
    bool packed = false;  // u16 p for the count p²/100
};

Generated bruker_v3() {
    const std::size_t data_at = 712 + 304;
    std::string b(data_at + std::size_t{4} * kBrukerPoints, '\0');
    std::memcpy(b.data(), "RAW1.01", 7);
    put(b, 8, 1, 4);
    put(b, 12, 1, 4);
    put_f64(b, 624, 1.5406);
    put(b, 712, 304, 4);
    put(b, 712 + 4, kBrukerPoints, 4);
    put_f64(b, 712 + 16, 5.0);
    put_f64(b, 712 + 176, 1e-5);
    put(b, 712 + 252, 4, 4);
    const auto y = intensities(kBrukerPoints);
    std::memcpy(b.data() + data_at, y.data(), y.size() * 4);
    return {b, data_at, 4};
}

Generated bruker_v4() {
    const std::size_t range = 61;
    const std::size_t data_at = range + 160;
    std::string b(data_at + std::size_t{8} * kBrukerPoints, '\0');
    std::memcpy(b.data(), "RAW4.00", 7);
    std::memcpy(b.data() + range + 32, "Locked Coupled", 14);
    put_f64(b, range + 72, 5.0);
    put_f64(b, range + 80, 1e-5);
    put(b, range + 88, kBrukerPoints, 4);
    put(b, range + 136, 8, 4);
    const auto y = intensities(kBrukerPoints);
    for (std::uint32_t i = 0; i < kBrukerPoints; ++i) {
        put(b, data_at + std::size_t{8} * i, std::bit_cast<std::uint32_t>(y[i]), 4);
        put(b, data_at + std::size_t{8} * i + 4, 1, 4);
    }
    return {b, data_at, 8};
}

Generated stoe() {
    const std::size_t data_blocks = (std::size_t{4} * kStoePoints + 511) / 512;
    const std::size_t file_blocks = 5 + data_blocks;
    std::string b(file_blocks * 512, '\0');
    std::memcpy(b.data(), "RAW_1.06Powdat", 14);
    put(b, 0x1DA, data_blocks, 2);
    put(b, 0x1DC, file_blocks, 2);
    const std::size_t range = 0x800;
    put(b, range + 0x22, kStoePoints, 2);
    const float start = 10.0f, step = 0.001f;
    put(b, range + 0x2C, std::bit_cast<std::uint32_t>(start), 4);
    put(b, range + 0x34, std::bit_cast<std::uint32_t>(static_cast<float>(10.0 + 0.001 * (kStoePoints - 1))), 4);
    put(b, range + 0x3C, std::bit_cast<std::uint32_t>(step), 4);
    std::mt19937 rng(5);
    for (std::uint32_t i = 0; i < kStoePoints; ++i) put(b, 0xA00 + std::size_t{4} * i, rng() % 100000, 4);
    return {b, 0xA00, 4, true};
}

Generated philips_rd() {
    const std::size_t data_at = 250;
    std::string b(data_at + std::size_t{2} * kBrukerPoints, '\0');
    std::memcpy(b.data(), "V3RD", 4);
    put_f64(b, 94, 1.540562);
    put_f64(b, 214, 1e-5);
    put_f64(b, 222, 5.0);
    put_f64(b, 230, 5.0 + 1e-5 * (kBrukerPoints - 1));
    std::mt19937 rng(13);
    for (std::uint32_t i = 0; i < kBrukerPoints; ++i) put(b, data_at + std::size_t{2} * i, rng() % 2300, 2);
    return {b, data_at, 2, false, true};
}

void report(const char* what, std::size_t bytes, double seconds) {
    std::printf("  %-44s %8.2f ms  %8.0f MB/s\n", what, seconds * 1e3, static_cast<double>(bytes) / 1e6 / seconds);
}

template <typename Read>
void run(const char* name, const Generated& file, const std::filesystem::path& path, Read read) {
    std::ofstream(path, std::ios::binary).write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
    const std::size_t points = (file.bytes.size() - file.data_at) / file.datum;
    auto from_memory = [&] { return read(difrak::ByteSource::memory(std::span(file.bytes.data(), file.bytes.size()))); };
    auto from_file = [&] { return read(std::move(*difrak::ByteSource::open_file(path.string()))); };
    const auto check = from_file();
    std::printf("%s: %zu bytes -> %s\n", name, file.bytes.size(),
                check ? (std::to_string(check->scans[0].y.size()) + " points").c_str() : check.error().message().c_str());
    volatile double sink = 0;
    // A fresh block of doubles, huge pages advised as numpy does for large arrays.
    auto widened = [&] {
        std::vector<double> y;
        y.reserve(points);
        difrak::advise_huge_pages(y.data(), points * sizeof(double));
        const char* p = file.bytes.data() + file.data_at;
        if (file.packed) {
            for (std::size_t i = 0; i < points; ++i) {
                const double packed = difrak::load_u16(p + file.datum * i);
                y.push_back(packed * packed / 100);
            }
        } else if (file.counts) {
            for (std::size_t i = 0; i < points; ++i) y.push_back(static_cast<double>(difrak::load_u32(p + file.datum * i)));
        } else {
            for (std::size_t i = 0; i < points; ++i) y.push_back(static_cast<double>(difrak::load_f32(p + file.datum * i)));
        }
        return y;
    };
    const double widen = median_seconds([&] { sink = sink + widened().back(); });
    const double widen_and_x = median_seconds([&] {
        const auto y = widened();
        const auto x = difrak::evenly_spaced(5.0, 1e-5, points);
        sink = sink + y.back() + x.back();
    });
    const double memory = median_seconds([&] { sink = sink + static_cast<double>(from_memory()->scans.size()); });
    const double disk = median_seconds([&] { sink = sink + static_cast<double>(from_file()->scans.size()); });
    report("widen the intensities alone (floor)", file.bytes.size(), widen);
    report("widen the intensities and fill x (floor)", file.bytes.size(), widen_and_x);
    report("reader from memory", file.bytes.size(), memory);
    report("reader from a file", file.bytes.size(), disk);
    std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = argc > 1 ? argv[1] : "/tmp";
    run("bruker v3, 5,000,000 f32", bruker_v3(), dir / "difrak_bench_v3.raw", difrak::scans::read_bruker_raw);
    run("bruker v4, 5,000,000 data of 8 bytes", bruker_v4(), dir / "difrak_bench_v4.raw", difrak::scans::read_bruker_raw);
    run("stoe, 65,535 u32", stoe(), dir / "difrak_bench_stoe.raw", difrak::scans::read_stoe_raw);
    run("philips rd, 5,000,000 packed u16", philips_rd(), dir / "difrak_bench_philips.rd", difrak::scans::read_philips_rd);
}
