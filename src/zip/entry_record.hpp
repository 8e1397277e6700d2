#pragma once
// What the central directory says about one entry.

#include <cstdint>
#include <string>

namespace difrak::zip {

struct EntryRecord {
    std::string name;  // decoded to UTF-8
    std::uint16_t flags = 0;
    std::uint16_t method = 0;  // for an AES-encrypted entry, the method under the encryption
    bool encrypted = false;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
};

}  // namespace difrak::zip
