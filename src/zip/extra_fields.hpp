#pragma once
// The extra field of a central directory header: a sequence of blocks, each a 16-bit header ID,
// a 16-bit data size and the data. Three kinds are used; the others are passed over.
//   0x0001 Zip64: the 64-bit sizes and offset whose 32-bit fields are all ones, in the order
//          uncompressed size, compressed size, local header offset, disk number
//   0x7075 Info-ZIP Unicode Path: the name in UTF-8, used when its CRC-32 of the header's name
//          bytes still matches them
//   0x9901 AES: the real compression method of an AES-encrypted entry (method 99)

#include <expected>
#include <string_view>

#include "zip/entry_record.hpp"
#include "zip/error.hpp"

namespace difrak::zip {

// Applies the extra field `extra` of the header whose raw name bytes are `raw_name` to
// `record`, which holds the header's fixed fields and its decoded name.
std::expected<void, ZipError> apply_extra_fields(std::string_view extra, std::string_view raw_name,
                                                 EntryRecord& record);

}  // namespace difrak::zip
