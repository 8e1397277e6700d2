// difrak_scans's RAS reader: blocks, header keys in any encoding, rows and their counts.
#include "scans_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_scans_reader(data, size, "", difrak::scans::Format::ras);
}
