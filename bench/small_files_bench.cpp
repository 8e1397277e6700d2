// Many small column files read one by one, as difrak_scans.read does in a loop: 1000 xy files of
// 2,000 rows each in the shape of the suite's (x "5.00000" on a 0.001 step, y "12345.678").
// Prints the rows read and the median time; under callgrind, the instructions of the reads alone
// are those of read_all_files:
//
//   cmake -S . -B build-bench -G Ninja -DDIFRAK_BUILD_BENCH=ON && ninja -C build-bench small_files_bench
//   ./build-bench/small_files_bench [folder, default /tmp/difrak-small-files] [runs, default 5]
//   valgrind --tool=callgrind --toggle-collect='*read_all_files*' \
//       ./build-bench/small_files_bench /tmp/difrak-small-files 1

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <difrak/scans.hpp>

#include "median_time.hpp"

namespace {

constexpr int kFiles = 1000;
constexpr int kRows = 2000;

std::vector<std::string> small_files(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> intensity(0.0, 100000.0);
    std::string text = "# 2theta intensity\n";
    char row[64];
    for (int i = 0; i < kRows; ++i) {
        std::snprintf(row, sizeof row, "%.5f %.3f\n", 5.0 + 0.001 * i, intensity(rng));
        text += row;
    }
    for (int index = 0; index < kFiles; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "scan%05d.xy", index);
        const auto path = folder / name;
        if (!std::filesystem::exists(path)) std::ofstream(path, std::ios::binary) << text;
        paths.push_back(path.string());
    }
    return paths;
}

[[gnu::noinline]] std::size_t read_all_files(const std::vector<std::string>& paths) {
    std::size_t rows = 0;
    for (const std::string& path : paths) {
        const auto measurement = difrak::scans::read_measurement(path);
        if (!measurement) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), measurement.error().what().c_str());
            std::exit(1);
        }
        rows += measurement->scans.front().x.size();
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : "/tmp/difrak-small-files";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const auto paths = small_files(folder);
    std::size_t rows = 0;
    if (runs <= 1) {
        rows = read_all_files(paths);  // one pass, for callgrind
        std::printf("%zu rows in %d files\n", rows, kFiles);
        return 0;
    }
    const double seconds = median_seconds([&] { rows = read_all_files(paths); }, runs);
    std::printf("%zu rows in %d files: %.2f ms (median of %d), %.1f ns a row\n", rows, kFiles,
                seconds * 1e3, runs, seconds * 1e9 / static_cast<double>(rows));
}
