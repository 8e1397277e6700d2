// difrak_scans's NeXus reader: the HDF5 library on damaged files, then the NeXus rules.
#include "scans_target.hpp"

// HDF5 1.10 leaks small blocks on some of its own error paths (128 bytes when an object header
// holds a layout message of a later version). The leak checker passes over whatever is allocated
// beneath a call into the library (the reading driver's own blocks too) and reports the rest.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5\n"; }

// HDF5 allocates what a damaged size field asks (0x9d9d000000000060 bytes for a cache entry) and
// handles the null that malloc gives for an impossible size; the sanitizer gives it that null
// too instead of stopping.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_scans_reader(data, size, "", difrak::scans::Format::nexus);
}
