// read_reader with a ".csv" hint.
#include "read_reader_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_read_reader(data, size, "fuzz.csv");
}
