// Prints the folders of the real-file collection whose files seed a fuzz target, one per line,
// from the table of formats: `seed_folders scans_gsas` -> gsas_raw. Used by ./run to seed the
// fuzzers and the corpus replay.

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "formats/registry.hpp"

namespace {

using difrak::formats::Format;

// difrak's own targets, and the containers' readers, by the formats they read.
struct FixedTarget {
    std::string_view target;
    std::vector<Format> formats;
};

const std::array<FixedTarget, 7> kFixedTargets = {{
    {"read_xy", {Format::xy, Format::xye}},
    {"read_csv", {Format::csv}},
    {"read_raw", {Format::gsas, Format::bruker_raw}},
    {"read_xrdml", {Format::xrdml}},
    {"xml_reader", {Format::xrdml}},
    {"read_rasx", {Format::rasx}},
    {"zip_reader", {Format::rasx}},
}};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_folders TARGET\n");
        return 2;
    }
    const std::string_view target = argv[1];
    const auto& table = difrak::formats::format_table();
    std::vector<Format> formats;
    for (const auto& row : table)
        if (target == "scans_read" || row.fuzz_target == target) formats.push_back(row.format);
    for (const FixedTarget& fixed : kFixedTargets)
        if (fixed.target == target) formats = fixed.formats;
    std::vector<std::string_view> folders;
    for (const Format format : formats)
        for (const std::string_view folder : difrak::formats::row_of(format).real_folders)
            if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(folder);
    for (const std::string_view folder : folders)
        std::printf("%.*s\n", static_cast<int>(folder.size()), folder.data());
    return 0;
}
