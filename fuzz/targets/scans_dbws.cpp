// difrak_scans's DBWS reader: the header at its fixed columns, then counts apart by spaces or
// commas; all text it hands out UTF-8; then detection under the name its files carry and under
// none (where FullProf's free layout may take the same bytes).
#include "formats/readers.hpp"
#include "scans_target.hpp"
#include "scans_text_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::span(reinterpret_cast<const char*>(data), size);
    check_text_is_utf8(difrak::scans::read_dbws(difrak::ByteSource::memory(bytes)));
    fuzz_scans_reader(data, size, "scan.rit", std::nullopt);
    return fuzz_scans_reader(data, size, "", std::nullopt);
}
