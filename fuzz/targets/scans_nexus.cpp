// difrak_scans's NeXus reader: our HDF5 reader on damaged files, then the NeXus rules.
#include "scans_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_scans_reader(data, size, "", difrak::scans::Format::nexus);
}
