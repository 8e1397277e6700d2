// Prints the format of a diffraction file, then per scan its points, axis, range and wavelength.
#include <algorithm>
#include <cstdio>
#include <string>
#include <variant>

#include <difrak/scans.hpp>

namespace scans = difrak::scans;

// A number from the metadata, or nothing when the key is absent or holds another kind of value.
const double* number(const scans::Meta& meta, const char* key) {
    const scans::MetaValue* value = meta.find(key);
    return value ? std::get_if<double>(value) : nullptr;
}

int main(int argc, char** argv) {
    if (argc != 2) return std::fprintf(stderr, "usage: %s FILE\n", argv[0]), 2;
    const scans::ScanResult measurement = scans::read_measurement(std::string(argv[1]));
    if (!measurement) {
        return std::fprintf(stderr, "%s: %s\n", argv[1], measurement.error().message().c_str()), 1;
    }
    const std::string format(scans::format_name(measurement->format));
    std::printf("%s, %zu scan(s)\n", format.c_str(), measurement->scans.size());
    for (std::size_t i = 0; i < measurement->scans.size(); ++i) {
        const scans::Scan& scan = measurement->scans[i];
        std::printf("scan %zu: %zu points on %s (%s)", i + 1, scan.x.size(),
                    scan.axis.value_or("?").c_str(), scan.unit.value_or("?").c_str());
        if (!scan.x.empty()) {
            const auto [low, high] = std::ranges::minmax(scan.x);
            std::printf(", x from %g to %g", low, high);
        }
        // A scan's own wavelength, else the file's.
        const double* wavelength = number(scan.meta, "wavelength");
        if (!wavelength) wavelength = number(measurement->meta, "wavelength");
        if (wavelength) std::printf(", wavelength %g A", *wavelength);
        std::printf("\n");
    }
}
