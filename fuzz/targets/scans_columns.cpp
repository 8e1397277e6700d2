// difrak_scans's column reader: xy rules, then csv rules, on the same input.
#include "scans_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_scans_reader(data, size, "", difrak::scans::Format::xy);
    return fuzz_scans_reader(data, size, "", difrak::scans::Format::csv);
}
