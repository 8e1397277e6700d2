// difrak_scans with the format detected from the contents: every reader is reachable.
#include "scans_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_scans_reader(data, size, "", std::nullopt);
}
