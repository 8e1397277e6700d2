// Throughput of the Bruker RAW reader's byte search on two 20 MB inputs:
//   random   "RAW" and 20 MB of random bytes: every offset is visited, almost none is a candidate
//   block    "RAW", a start/step pair, the count 5,000,000 and its 20 MB block of intensities
//   copies   "RAW", two zero bytes and 0A 00 00 00 repeated: the winning count 655360 is stored
//            at every fourth offset, and none has a plausible pair in front of it
// Each is read from memory (the reader copies the bytes first; the bare copy is shown beside it
// as the floor) and from a file.
//
//   cmake -S . -B build-bench -G Ninja -DDIFRAK_BUILD_BENCH=ON && ninja -C build-bench
//   ./build-bench/bruker_raw_bench [directory for the generated files, default /tmp]

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "front/read_pattern.hpp"
#include "median_time.hpp"
#include "formats/bruker_raw/pattern.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t random_bytes = 20'000'000;
constexpr std::uint32_t block_points = 5'000'000;

void put_le(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>(static_cast<unsigned char>(value >> (8 * i)));
}

std::string make_random() {
    std::mt19937_64 rng(7);
    std::string bytes(random_bytes, '\0');
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) put_le(bytes, i, rng(), 8);
    std::memcpy(bytes.data(), "RAW", 3);
    return bytes;
}

std::string make_block() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> intensity(0.0f, 50000.0f);
    std::string bytes(120 + std::size_t{4} * block_points, '\0');
    std::memcpy(bytes.data(), "RAW4.00", 7);
    put_le(bytes, 100, std::bit_cast<std::uint64_t>(5.0), 8);
    put_le(bytes, 108, std::bit_cast<std::uint64_t>(1e-5), 8);
    put_le(bytes, 116, block_points, 4);
    for (std::uint32_t i = 0; i < block_points; ++i)
        put_le(bytes, 120 + std::size_t{4} * i, std::bit_cast<std::uint32_t>(intensity(rng)), 4);
    return bytes;
}

std::string make_copies() {
    std::string bytes("RAW\0\0", 5);
    while (bytes.size() + 4 <= random_bytes) bytes.append("\x0a\0\0\0", 4);
    return bytes;
}


void report(const char* what, std::size_t bytes, double seconds) {
    std::printf("%-40s %8.2f ms  %8.0f MB/s\n", what, seconds * 1e3,
                static_cast<double>(bytes) / 1e6 / seconds);
}

std::string outcome(const difrak::ReadResult& result) {
    if (!result) return result.error().message();
    return std::to_string(result->x.size()) + " points";
}

void run(const char* name, const std::string& bytes, const std::filesystem::path& path) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto memory = [&] {
        return difrak::parse_bruker_raw(difrak::ByteSource::memory(std::span(bytes.data(), bytes.size())));
    };
    std::printf("%s: %zu bytes -> %s\n", name, bytes.size(), outcome(memory()).c_str());

    volatile std::size_t sink = 0;
    const double copy = median_seconds([&] {
        std::vector<char> copied(bytes.begin(), bytes.end());
        sink = sink + static_cast<std::size_t>(copied[copied.size() / 2]);
    });
    const double from_memory = median_seconds([&] { sink = sink + memory().has_value(); });
    const double from_file = median_seconds([&] { sink = sink + difrak::read(path.string()).has_value(); });
    report("  copy of the bytes (floor)", bytes.size(), copy);
    report("  parse_bruker_raw from memory", bytes.size(), from_memory);
    report("  the same less the copy", bytes.size(), from_memory - copy);
    report("  read(path)", bytes.size(), from_file);
    if (const auto pattern = memory(); pattern && !pattern->x.empty()) {
        // What any reader pays to hand over n points: two fresh vectors of n doubles.
        const std::size_t n = pattern->x.size();
        const double build = median_seconds([&] {
            std::vector<double> x, y;
            x.reserve(n);
            y.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                x.push_back(static_cast<double>(i));
                y.push_back(static_cast<double>(i));
            }
            sink = sink + static_cast<std::size_t>(x.back() + y.back());
        });
        report("  filling x and y alone (floor)", bytes.size(), build);
        report("  parse less copy and filling", bytes.size(), from_memory - copy - build);
    }
    std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = argc > 1 ? argv[1] : "/tmp";
    run("random bytes", make_random(), dir / "difrak_bench_random.raw");
    run("5,000,000-point block", make_block(), dir / "difrak_bench_block.raw");
    run("one count at every fourth offset", make_copies(), dir / "difrak_bench_copies.raw");
}
