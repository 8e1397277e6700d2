#pragma once
// Reading the archive's structure at known offsets.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "base/byte_input.hpp"
#include "zip/error.hpp"

namespace difrak::zip {

// Reads exactly n bytes at `offset`. A failed read is an "i/o error"; an input that ends early
// is "Unexpected end of {record}".
std::expected<void, ZipError> read_exact(ByteInput& input, std::uint64_t offset, char* destination,
                                         std::size_t n, std::string_view record);

}  // namespace difrak::zip
