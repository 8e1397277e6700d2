// difrak_scans's Philips UDF reader: header lines, the range that counts the values, the closing
// '/'; all text it hands out UTF-8 whatever the header's bytes. Then detection under its name.
#include "formats/readers.hpp"
#include "scans_target.hpp"
#include "scans_text_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = std::span(reinterpret_cast<const char*>(data), size);
    check_text_is_utf8(difrak::scans::read_philips_udf(difrak::ByteSource::memory(bytes)));
    fuzz_scans_reader(data, size, "", difrak::scans::Format::philips_udf);
    return fuzz_scans_reader(data, size, "scan.udf", std::nullopt);
}
