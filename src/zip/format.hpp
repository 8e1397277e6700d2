#pragma once
// Signatures, record sizes and field offsets of the ZIP records this reader uses. Offsets are
// from the start of each record.

#include <cstddef>
#include <cstdint>

namespace difrak::zip::format {

// End of central directory record: 22 bytes, then a comment of up to 65535 bytes.
namespace end {
inline constexpr std::uint32_t kSignature = 0x06054b50;
inline constexpr std::uint64_t kSize = 22;
inline constexpr std::uint64_t kMaxComment = 0xFFFF;
inline constexpr std::size_t kDisk = 4;             // u16, number of this disk
inline constexpr std::size_t kDirectoryDisk = 6;    // u16, disk where the directory starts
inline constexpr std::size_t kEntriesOnDisk = 8;    // u16
inline constexpr std::size_t kEntries = 10;         // u16
inline constexpr std::size_t kDirectorySize = 12;   // u32
inline constexpr std::size_t kDirectoryOffset = 16; // u32
inline constexpr std::size_t kCommentLength = 20;   // u16
}  // namespace end

// Zip64 end of central directory locator: 20 bytes, directly before the end record.
namespace zip64_locator {
inline constexpr std::uint32_t kSignature = 0x07064b50;
inline constexpr std::uint64_t kSize = 20;
inline constexpr std::size_t kEndDisk = 4;     // u32, disk holding the Zip64 end record
inline constexpr std::size_t kEndOffset = 8;   // u64
inline constexpr std::size_t kDiskCount = 16;  // u32
}  // namespace zip64_locator

// Zip64 end of central directory record: 56 bytes, then an extensible data sector.
namespace zip64_end {
inline constexpr std::uint32_t kSignature = 0x06064b50;
inline constexpr std::uint64_t kSize = 56;
inline constexpr std::size_t kRecordSize = 4;       // u64, size of the record after this field
inline constexpr std::uint64_t kRecordSizeBase = 12;  // bytes not counted by kRecordSize
inline constexpr std::size_t kDisk = 16;            // u32
inline constexpr std::size_t kDirectoryDisk = 20;   // u32
inline constexpr std::size_t kEntriesOnDisk = 24;   // u64
inline constexpr std::size_t kEntries = 32;         // u64
inline constexpr std::size_t kDirectorySize = 40;   // u64
inline constexpr std::size_t kDirectoryOffset = 48; // u64
}  // namespace zip64_end

// Central directory file header: 46 bytes, then name, extra field and comment.
namespace central {
inline constexpr std::uint32_t kSignature = 0x02014b50;
inline constexpr std::size_t kSize = 46;
inline constexpr std::size_t kFlags = 8;               // u16
inline constexpr std::size_t kMethod = 10;             // u16
inline constexpr std::size_t kCrc32 = 16;              // u32
inline constexpr std::size_t kCompressedSize = 20;     // u32
inline constexpr std::size_t kUncompressedSize = 24;   // u32
inline constexpr std::size_t kNameLength = 28;         // u16
inline constexpr std::size_t kExtraLength = 30;        // u16
inline constexpr std::size_t kCommentLength = 32;      // u16
inline constexpr std::size_t kDiskStart = 34;          // u16
inline constexpr std::size_t kLocalHeaderOffset = 42;  // u32
}  // namespace central

// Local file header: 30 bytes, then name, extra field and the entry's data.
namespace local {
inline constexpr std::uint32_t kSignature = 0x04034b50;
inline constexpr std::uint64_t kSize = 30;
inline constexpr std::size_t kNameLength = 26;   // u16
inline constexpr std::size_t kExtraLength = 28;  // u16
}  // namespace local

// Extra field blocks: a u16 header ID and a u16 data size, then the data.
namespace extra {
inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::uint16_t kZip64 = 0x0001;
inline constexpr std::uint16_t kAes = 0x9901;
inline constexpr std::uint16_t kUnicodePath = 0x7075;

// AES: u16 vendor version, 2 bytes vendor ID "AE", u8 strength, u16 actual method.
inline constexpr std::size_t kAesSize = 7;
inline constexpr std::size_t kAesVendorVersion = 0;
inline constexpr std::size_t kAesVendor = 2;
inline constexpr std::size_t kAesStrength = 4;
inline constexpr std::size_t kAesMethod = 5;

// Unicode Path: u8 version (1), u32 CRC-32 of the header's name bytes, then the UTF-8 name.
inline constexpr std::size_t kUnicodePathHeader = 5;
inline constexpr std::uint8_t kUnicodePathVersion = 1;
}  // namespace extra

// Values a record stores instead of a number that sits in a Zip64 field.
inline constexpr std::uint16_t kSaturated16 = 0xFFFF;
inline constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;

// General-purpose flag bits.
inline constexpr std::uint16_t kFlagEncrypted = 1u << 0;
inline constexpr std::uint16_t kFlagUtf8 = 1u << 11;

// Compression methods.
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;
inline constexpr std::uint16_t kAesEncrypted = 99;

}  // namespace difrak::zip::format
