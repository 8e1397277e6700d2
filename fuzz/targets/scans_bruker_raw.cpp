// difrak_scans's Bruker RAW reader, every version and the byte search of unknown ones.
#include "scans_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_scans_reader(data, size, "", difrak::scans::Format::bruker_raw);
}
