// difrak_scans's .chi reader: the Fit2D header and rows, the commented form, all text it hands
// out UTF-8; then detection under a name that is no .chi, where the Fit2D shape decides.
#include "formats/readers.hpp"
#include "scans_target.hpp"
#include "scans_text_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::span(reinterpret_cast<const char*>(data), size);
    check_text_is_utf8(difrak::scans::read_chi(difrak::ByteSource::memory(bytes)));
    fuzz_scans_reader(data, size, "", difrak::scans::Format::chi);
    return fuzz_scans_reader(data, size, "pattern.dat", std::nullopt);
}
