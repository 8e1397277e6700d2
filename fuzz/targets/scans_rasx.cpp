// difrak_scans's RASX reader: the archive, its profiles and their conditions.
#include "scans_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_scans_reader(data, size, "", difrak::scans::Format::rasx);
}
