// Throughput of the text readers on generated ~50 MB files, next to the floor of bare
// std::from_chars over the same numbers.
//
//   cmake -S . -B build-bench -G Ninja -DDIFRAK_BUILD_BENCH=ON && ninja -C build-bench
//   ./build-bench/text_readers_bench [directory for the generated files, default /tmp]

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "front/read_pattern.hpp"
#include "median_time.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Builds an xy text of at least target_bytes: the header line, then rows of x on a 0.001 step from
// 5.0 and a random intensity. The size is checked before each row, so the text can end up to one
// row past the target.
std::string make_xy(std::size_t target_bytes) {
    // A fixed seed, so every run generates and parses the same numbers.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> intensity(0.0, 100000.0);
    std::string text = "# 2theta intensity\n";
    char line[96];
    for (std::size_t i = 0; text.size() < target_bytes; ++i) {
        const int n = std::snprintf(line, sizeof line, "%.6f %.4f\n", 5.0 + 0.001 * static_cast<double>(i),
                                    intensity(rng));
        // Appends only the n characters that snprintf wrote, not the whole 96-byte buffer.
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

// Builds a GSAS text: a title line, a fixed BANK line, then lines of ten counts until target_bytes
// is reached.
std::string make_gsas(std::size_t target_bytes) {
    std::mt19937_64 rng(43);
    std::uniform_int_distribution<int> count(0, 99999);
    std::string text = "generated\nBANK 1 1000000 100000 CONST 500 1 0 0\n";
    char field[16];
    while (text.size() < target_bytes) {
        for (int k = 0; k < 10; ++k) {
            // Counts run from 0 to 99999, at most five digits, so "%8d" pads every field to
            // exactly eight bytes and each line is 81 bytes with its newline.
            const int n = std::snprintf(field, sizeof field, "%8d", count(rng));
            text.append(field, static_cast<std::size_t>(n));
        }
        text += '\n';
    }
    return text;
}

// Parse-only floor: every white-space separated token through from_chars.
double floor_checksum(const std::string& text) {
    double sum = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    // Each pass skips the white space, then takes the run up to the next white space as one token.
    // Trailing white space leaves an empty token at the end, which from_chars rejects.
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) ++p;
        const char* start = p;
        while (p < end && !(*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) ++p;
        double value;
        // Only the error code is checked, so a token such as "#" adds nothing. A token that merely
        // starts with a number still adds that number.
        if (std::from_chars(start, p, value).ec == std::errc()) sum += value;
    }
    return sum;
}


// reference is the column reader's MB/s from the file read. When it is positive, the line also
// shows this throughput as a percentage of it; the default of 0 leaves that out.
void report(const char* what, std::size_t bytes, double seconds, double reference = 0) {
    const double mbps = static_cast<double>(bytes) / 1e6 / seconds;
    std::printf("%-38s %8.1f ms %9.1f MB/s", what, seconds * 1e3, mbps);
    if (reference > 0) std::printf("   %5.0f%% of the column reader", 100.0 * mbps / reference);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = argc > 1 ? argv[1] : "/tmp";
    // Both texts are generated and written before any timing, so building them is not counted in
    // the results.
    const std::string xy = make_xy(50'000'000);
    const std::string gsas = make_gsas(50'000'000);
    const auto xy_path = dir / "difrak-bench.xy";
    const auto gsas_path = dir / "difrak-bench.raw";
    std::ofstream(xy_path, std::ios::binary) << xy;
    std::ofstream(gsas_path, std::ios::binary) << gsas;

    // Writing results into a volatile keeps the timed work from being optimized away.
    volatile double sink = 0;
    std::size_t points = 0;
    const double floor_s = median_seconds([&] { sink = floor_checksum(xy); });
    const double xy_file_s = median_seconds([&] { points = difrak::read(xy_path.string())->x.size(); });
    const double xy_mem_s = median_seconds([&] {
        points = difrak::read_reader(difrak::ByteSource::memory(std::span(xy.data(), xy.size())), "a.xy")->x.size();
    });
    const double gsas_s = median_seconds([&] { sink = static_cast<double>(difrak::read(gsas_path.string())->y.size()); });

    std::printf("xy: %zu bytes, %zu rows; GSAS: %zu bytes\n", xy.size(), points, gsas.size());
    report("from_chars floor (parse only)", xy.size(), floor_s);
    // The xy file read is the reference that the GSAS line is compared against.
    const double xy_mbps = static_cast<double>(xy.size()) / 1e6 / xy_file_s;
    report("column reader, file", xy.size(), xy_file_s);
    report("column reader, memory", xy.size(), xy_mem_s);
    report("GSAS reader, file", gsas.size(), gsas_s, xy_mbps);
    // Floor time over reader time, so 100% would mean reading the file costs no more than bare
    // from_chars over the same text.
    std::printf("column reader / floor: %.0f%%\n", 100.0 * floor_s / xy_file_s);
    std::filesystem::remove(xy_path);
    std::filesystem::remove(gsas_path);
    return 0;
}
