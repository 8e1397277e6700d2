// difrak_scans's GSAS reader: BANK lines, the record layouts, time maps and header comments.
#include "scans_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_scans_reader(data, size, "", difrak::scans::Format::gsas);
}
