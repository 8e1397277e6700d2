/*
 * Walks a central directory header's extra field block by block and lets each known block
 * overwrite parts of the EntryRecord in place. A Zip64 block replaces saturated sizes and offset,
 * a Unicode Path block whose CRC still matches replaces the name, and an AES block replaces method
 * 99 with the real method and marks the entry encrypted. Other blocks are passed over. A malformed
 * block stops the walk with its error, and changes made by earlier blocks stay in the record.
 */
#include "zip/extra_fields.hpp"

#include <zlib.h>

#include <cstdint>
#include <optional>

#include "base/little_endian.hpp"
#include "base/utf8.hpp"
#include "zip/format.hpp"

namespace difrak::zip {

namespace {

using namespace format;

// Replaces each all-ones field by the next 64-bit value of the Zip64 block, in their order.
std::expected<void, ZipError> apply_zip64(std::string_view data, EntryRecord& record) {
    // Read position in the block; it grows only after the check below has found 8 more bytes, so
    // it never passes data.size().
    std::size_t at = 0;
    for (std::uint64_t* field :
         {&record.uncompressed_size, &record.compressed_size, &record.local_header_offset}) {
        // Only saturated fields take a value, so the block holds just those, in this order. With
        // only compressed_size at 0xFFFFFFFF, the block's first 8 bytes become it and the other
        // two fields are left as they are.
        if (*field != kSaturated32) continue;
        if (data.size() - at < sizeof(std::uint64_t))
            return std::unexpected(ZipError::invalid(details::kZip64ExtraTruncated));
        *field = load_u64(data.data() + at);
        at += sizeof(std::uint64_t);
    }
    return {};
}

std::expected<void, ZipError> apply_unicode_path(std::string_view data, std::string_view raw_name,
                                                 EntryRecord& record) {
    if (data.size() < extra::kUnicodePathHeader)
        return std::unexpected(ZipError::invalid(details::kUnicodeExtraTooSmall));
    // Any other version is passed over without error, and the header's name stays.
    if (static_cast<std::uint8_t>(data[0]) != extra::kUnicodePathVersion) return {};
    // A name changed after the field was written makes the field stale: keep the header's name.
    const auto recorded = load_u32(data.data() + 1);
    const auto actual =
        crc32_z(0, reinterpret_cast<const Bytef*>(raw_name.data()), raw_name.size());
    if (recorded != actual) return {};
    // The name is what follows the 1-byte version and the 4-byte CRC; bytes that are not UTF-8
    // fail the whole field.
    const std::string_view name = data.substr(extra::kUnicodePathHeader);
    if (!is_valid_utf8(name)) return std::unexpected(ZipError::invalid(details::kInvalidUtf8));
    record.name = name;
    return {};
}

std::expected<void, ZipError> apply_aes(std::string_view data, EntryRecord& record) {
    if (data.size() < extra::kAesSize)
        return std::unexpected(ZipError::invalid(details::kAesExtraTruncated));
    // Exactly kAesSize bytes are accepted: a shorter block is invalid, a longer one is reported as
    // unsupported.
    if (data.size() > extra::kAesSize)
        return std::unexpected(ZipError::unsupported(details::kAesFieldLength));
    const auto version = load_u16(data.data() + extra::kAesVendorVersion);
    if (version != 1 && version != 2)
        return std::unexpected(ZipError::invalid(details::kBadAesVendorVersion));
    if (data.substr(extra::kAesVendor, 2) != "AE")
        return std::unexpected(ZipError::invalid(details::kBadAesVendor));
    const auto strength = static_cast<std::uint8_t>(data[extra::kAesStrength]);
    if (strength < 1 || strength > 3)
        return std::unexpected(ZipError::invalid(details::kBadAesStrength));
    record.method = load_u16(data.data() + extra::kAesMethod);
    record.encrypted = true;
    return {};
}

}  // namespace

std::expected<void, ZipError> apply_extra_fields(std::string_view extra, std::string_view raw_name,
                                                 EntryRecord& record) {
    // Taken before the walk because apply_aes overwrites record.method; read afterwards, it would
    // show the real method and the missing-field check below would never fire.
    const bool aes_method = record.method == kAesEncrypted;
    bool aes_field = false;
    while (!extra.empty()) {
        if (extra.size() < extra::kHeaderSize)
            return std::unexpected(ZipError::invalid(details::kExtraHeaderTruncated));
        const auto id = load_u16(extra.data());
        const auto size = load_u16(extra.data() + 2);
        extra.remove_prefix(extra::kHeaderSize);
        // The size is checked against what is left after the 4-byte header, so a block cannot
        // reach past the extra field.
        if (size > extra.size())
            return std::unexpected(ZipError::invalid(details::kExtraContentTruncated));
        const std::string_view data = extra.substr(0, size);
        extra.remove_prefix(size);

        // A default-constructed value holds success, so blocks with other IDs, and AES blocks on
        // entries whose method is not 99, pass through as success.
        std::expected<void, ZipError> applied;
        if (id == extra::kZip64) {
            applied = apply_zip64(data, record);
        } else if (id == extra::kUnicodePath) {
            applied = apply_unicode_path(data, raw_name, record);
        } else if (id == extra::kAes && aes_method) {
            applied = apply_aes(data, record);
            aes_field = true;
        }
        if (!applied) return applied;
    }
    // An entry marked method 99 with no AES block has no real method to take, so it is rejected.
    if (aes_method && !aes_field)
        return std::unexpected(ZipError::invalid(details::kAesWithoutField));
    return {};
}

}  // namespace difrak::zip
