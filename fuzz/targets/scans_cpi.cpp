// difrak_scans's Sietronics CPI reader: the marker, one header item a line (decimal commas
// too), SCANDATA, then one count a line; all text it hands out UTF-8; then detection under the
// name its files carry and under none.
#include "formats/readers.hpp"
#include "scans_target.hpp"
#include "scans_text_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::span(reinterpret_cast<const char*>(data), size);
    check_text_is_utf8(difrak::scans::read_cpi(difrak::ByteSource::memory(bytes)));
    fuzz_scans_reader(data, size, "scan.cpi", std::nullopt);
    return fuzz_scans_reader(data, size, "", std::nullopt);
}
