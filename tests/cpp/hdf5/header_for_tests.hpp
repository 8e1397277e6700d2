/*
 * header_at walks the header's blocks as a worklist. The prefix locates the first block, each
 * continuation message found appends another, and the loop runs until none remain. Each Message
 * keeps a view into `file` along with its body's address, so `file` must outlive the returned
 * header.
 */
#pragma once
// The messages of an object header, found the plain way for the tests of the parts that read
// messages (no checks: the files are the HDF5 library's own). Versions 1 and 2, with
// continuation blocks; 8-byte addresses and lengths.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "hdf5/object_header.hpp"

namespace difrak::hdf5::testing {

// Bytes are read from the last one down, so each earlier byte ends up lowest: 0x34, 0x12 with n =
// 2 give 0x1234.
inline std::uint64_t le(std::span<const unsigned char> bytes, std::size_t at, unsigned n) {
    std::uint64_t value = 0;
    for (unsigned i = n; i-- > 0;) value = value << 8 | bytes[at + i];
    return value;
}

inline ObjectHeader header_at(std::span<const unsigned char> file, std::uint64_t address) {
    ObjectHeader header;
    header.address = address;
    struct Pending {
        std::uint64_t at, length;
    };
    std::vector<Pending> blocks;
    // Version 2 headers begin with OHDR; anything else is read as version 1.
    const bool v2 = std::memcmp(file.data() + address, "OHDR", 4) == 0;
    if (v2) {
        const unsigned flags = file[address + 5];
        std::size_t at = address + 6;
        // Flag 0x20 adds four 4-byte times and flag 0x10 adds two 2-byte attribute limits before
        // the chunk size.
        if (flags & 0x20) at += 16;
        if (flags & 0x10) at += 4;
        // The low two flag bits pick the width of the size field: 1, 2, 4 or 8 bytes.
        const unsigned width = 1u << (flags & 3);
        const std::uint64_t size = le(file, at, width);
        at += width;
        // The chunk's last 4 bytes are its checksum, which is left out of the message area.
        blocks.push_back({at, size - 4});
    } else {
        // Version 1 messages start 16 bytes in; the 4-byte size at +8 gives the length of the
        // first block.
        blocks.push_back({address + 16, le(file, address + 8, 4)});
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        std::uint64_t at = blocks[b].at, end = blocks[b].at + blocks[b].length;
        if (v2 && b > 0) {
            at += 4;   // "OCHK"
            end -= 4;  // checksum
        }
        // A version 2 prefix holds type, size and flags, plus a 2-byte creation order when flag
        // 0x04 is set; a version 1 prefix takes 8 bytes, some of them reserved.
        const unsigned prefix = v2 ? 4 + ((file[address + 5] & 0x04) ? 2 : 0) : 8;
        // The scan stops once too few bytes remain for another prefix, which skips any gap at a
        // block's end.
        while (at + prefix <= end) {
            const std::uint16_t type = v2 ? file[at] : static_cast<std::uint16_t>(le(file, at, 2));
            const std::uint64_t size = v2 ? le(file, at + 1, 2) : le(file, at + 2, 2);
            const std::uint8_t flags = v2 ? file[at + 3] : file[at + 4];
            const std::uint64_t body = at + prefix;
            // at and end were copied from blocks[b] above, so growing blocks here leaves them
            // intact.
            if (type == message_type::kContinuation) blocks.push_back({le(file, body, 8), le(file, body + 8, 8)});
            // Type 0 is padding and is not kept.
            if (type != 0) header.messages.push_back(Message{type, flags, file.subspan(body, size), body});
            at = body + size;
        }
    }
    return header;
}

}  // namespace difrak::hdf5::testing
