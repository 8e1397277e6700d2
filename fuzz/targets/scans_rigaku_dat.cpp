// difrak_scans's Rigaku DAT reader: file and group keys in any encoding, groups and their counts;
// all text it hands out UTF-8. Then detection under the name such files carry.
#include "formats/readers.hpp"
#include "scans_target.hpp"
#include "scans_text_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::span(reinterpret_cast<const char*>(data), size);
    check_text_is_utf8(difrak::scans::read_rigaku_dat(difrak::ByteSource::memory(bytes)));
    fuzz_scans_reader(data, size, "", difrak::scans::Format::rigaku_dat);
    return fuzz_scans_reader(data, size, "scan.dat", std::nullopt);
}
