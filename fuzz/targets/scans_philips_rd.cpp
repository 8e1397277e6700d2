// difrak_scans's Philips RD reader: the header's kinds and range, the packed counts, a cut input;
// all text it hands out UTF-8 whatever the header's bytes.
#include "formats/readers.hpp"
#include "scans_target.hpp"
#include "scans_text_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::span(reinterpret_cast<const char*>(data), size);
    check_text_is_utf8(difrak::scans::read_philips_rd(difrak::ByteSource::memory(bytes)));
    return fuzz_scans_reader(data, size, "", difrak::scans::Format::philips_rd);
}
