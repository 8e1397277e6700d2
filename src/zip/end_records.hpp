#pragma once
// Finds the central directory from the records at the end of an archive.

#include <cstdint>
#include <expected>

#include "base/byte_input.hpp"
#include "zip/error.hpp"

namespace difrak::zip {

struct DirectoryLocation {
    std::uint64_t offset = 0;   // of the first central directory header
    std::uint64_t size = 0;     // in bytes
    std::uint64_t entries = 0;  // number of headers
};

// Locates the end of central directory record by a backwards scan over the last 65557 bytes,
// then the Zip64 end records when a Zip64 locator stands right before it. The directory found
// lies inside the archive, before the end records, and has room for its entry count.
std::expected<DirectoryLocation, ZipError> locate_directory(ByteInput& input,
                                                            std::uint64_t archive_size);

}  // namespace difrak::zip
