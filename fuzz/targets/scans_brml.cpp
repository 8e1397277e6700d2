// difrak_scans's BRML reader: the archive, its data container and every data entry's routes,
// views and rows.
#include "scans_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_scans_reader(data, size, "", difrak::scans::Format::brml);
}
