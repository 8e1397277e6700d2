// difrak_scans's Jade MDI reader: a free line, the header of seven items, then counts closed by
// -1; all text it hands out UTF-8; then detection under the name its files carry and under none.
#include "formats/readers.hpp"
#include "scans_target.hpp"
#include "scans_text_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::span(reinterpret_cast<const char*>(data), size);
    check_text_is_utf8(difrak::scans::read_jade_mdi(difrak::ByteSource::memory(bytes)));
    fuzz_scans_reader(data, size, "scan.mdi", std::nullopt);
    return fuzz_scans_reader(data, size, "", std::nullopt);
}
