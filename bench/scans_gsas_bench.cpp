// Throughput of difrak_scans's GSAS reader on generated ~50 MB files, next to difrak's GSAS
// reader on the same STD file.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDIFRAK_BUILD_BENCH=ON
//   cmake --build build-bench --target scans_gsas_bench
//   ./build-bench/scans_gsas_bench [directory for the generated files, default /tmp]

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "front/read_pattern.hpp"
#include "median_time.hpp"
#include "front/read_measurement.hpp"

namespace {

constexpr std::size_t kTarget = 50'000'000;

// STD records: ten right-aligned counts of 8 bytes, in 80-byte records.
std::string make_std(std::size_t target_bytes) {
    std::mt19937_64 rng(43);
    std::uniform_int_distribution<int> count(0, 99999);
    const std::size_t records = target_bytes / 81;
    std::string text = "generated STD\nBANK 1 " + std::to_string(records * 10) + " " +
                       std::to_string(records) + " CONST 500 1 0 0 STD\n";
    char field[16];
    for (std::size_t r = 0; r < records; ++r) {
        for (int k = 0; k < 10; ++k) {
            const int n = std::snprintf(field, sizeof field, "%8d", count(rng));
            text.append(field, static_cast<std::size_t>(n));
        }
        text += '\n';
    }
    return text;
}

// STD records with a counter in each field, as neutron count-pair files write them.
std::string make_std_counters(std::size_t target_bytes) {
    std::mt19937_64 rng(44);
    std::uniform_int_distribution<int> count(0, 99999);
    const std::size_t records = target_bytes / 81;
    std::string text = "generated STD with counters\nBANK 1 " + std::to_string(records * 10) + " " +
                       std::to_string(records) + " CONST 500 1 0 0\n";
    char field[16];
    for (std::size_t r = 0; r < records; ++r) {
        for (int k = 0; k < 10; ++k) {
            const int n = std::snprintf(field, sizeof field, "%2d%6d", 1 + k % 3, count(rng));
            text.append(field, static_cast<std::size_t>(n));
        }
        text += '\n';
    }
    return text;
}

// FXYE lines: time of flight, intensity, uncertainty.
std::string make_fxye(std::size_t target_bytes) {
    std::mt19937_64 rng(45);
    std::uniform_real_distribution<double> intensity(0.0, 100.0);
    std::string body;
    char line[96];
    std::size_t points = 0;
    while (body.size() < target_bytes) {
        const double tof = 1000 + 0.01 * static_cast<double>(points);
        const double y = intensity(rng);
        const int n = std::snprintf(line, sizeof line, "%22.9f%22.9f%22.9f\n", tof, y, y / 30);
        body.append(line, static_cast<std::size_t>(n));
        ++points;
    }
    return "generated FXYE\nBANK 1 " + std::to_string(points) + " " + std::to_string(points) +
           " SLOG 1000 99999 0.0004 0 FXYE\n" + body;
}

void report(const char* what, std::size_t bytes, double seconds) {
    std::printf("%-40s %8.1f ms %9.1f MB/s\n", what, seconds * 1e3,
                static_cast<double>(bytes) / 1e6 / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = argc > 1 ? argv[1] : "/tmp";
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"difrak-bench-std.gsa", make_std(kTarget)},
        {"difrak-bench-counters.gsa", make_std_counters(kTarget)},
        {"difrak-bench-fxye.gsa", make_fxye(kTarget)},
    };
    volatile std::size_t sink = 0;
    for (const auto& file : files) {
        const auto path = dir / file.name;
        std::ofstream(path, std::ios::binary) << file.text;
        std::size_t points = 0;
        const double scans_s = median_seconds([&] {
            const auto m = difrak::scans::read_measurement(path.string(), difrak::scans::Format::gsas);
            if (!m) std::printf("error: %s\n", m.error().message().c_str());
            points = m ? m->scans[0].y.size() : 0;
        });
        std::printf("%s: %zu bytes, %zu points\n", file.name, file.text.size(), points);
        report("difrak_scans GSAS reader, file", file.text.size(), scans_s);
        if (&file == &files[0]) {
            // difrak reads every number after the header as an intensity: on plain STD records
            // that is the same work.
            const auto raw = dir / "difrak-bench-std.raw";
            std::filesystem::copy_file(path, raw, std::filesystem::copy_options::overwrite_existing);
            const double difrak_s = median_seconds([&] { sink = difrak::read(raw.string())->y.size(); });
            report("difrak GSAS reader (.raw), file", file.text.size(), difrak_s);
            std::printf("difrak_scans / difrak: %.0f%%\n", 100.0 * difrak_s / scans_s);
            std::filesystem::remove(raw);
        }
        std::filesystem::remove(path);
    }
    return sink == 0 ? 0 : 0;
}
