/*
 * Reads the whole central directory with one read, then walks it header by header in the listed
 * order. parse_header first checks the signature and that the fixed part, name, extra field and
 * comment all fit in what is left. It then fills the record's fixed fields and decodes the name as
 * UTF-8 or CP437, chosen by a flag bit. Next it passes the extra field, the raw name and the
 * record to apply_extra_fields. The length it returns is how far the walk advances.
 */
#include "zip/central_directory.hpp"

#include <limits>
#include <string_view>

#include "base/little_endian.hpp"
#include "base/utf8.hpp"
#include "zip/extra_fields.hpp"
#include "zip/format.hpp"
#include "zip/names.hpp"
#include "zip/read_exact.hpp"

namespace difrak::zip {

namespace {

using namespace format;

// Parses the header at the start of `bytes` into `record`; returns the header's full length.
std::expected<std::size_t, ZipError> parse_header(std::string_view bytes, bool first,
                                                  EntryRecord& record) {
    // The fixed part must be present before any field is loaded from it.
    if (bytes.size() < central::kSize)
        return std::unexpected(
            ZipError::invalid(details::unexpected_end_of("central directory file header")));
    const char* p = bytes.data();
    // A bad signature on the first header gets its own detail, kNoCentralHeader, apart from a bad
    // one further on.
    if (load_u32(p) != central::kSignature)
        return std::unexpected(
            ZipError::invalid(first ? details::kNoCentralHeader : details::kBadCentralHeader));

    const std::size_t name_length = load_u16(p + central::kNameLength);
    const std::size_t extra_length = load_u16(p + central::kExtraLength);
    const std::size_t comment_length = load_u16(p + central::kCommentLength);
    // Three 16-bit lengths added to kSize cannot overflow size_t; a name of 10 bytes and a comment
    // of 5 give kSize + 15.
    const std::size_t length = central::kSize + name_length + extra_length + comment_length;
    if (length > bytes.size()) return std::unexpected(ZipError::invalid(details::kFieldPastEnd));

    record.flags = load_u16(p + central::kFlags);
    record.method = load_u16(p + central::kMethod);
    record.encrypted = (record.flags & kFlagEncrypted) != 0;
    record.crc32 = load_u32(p + central::kCrc32);
    record.compressed_size = load_u32(p + central::kCompressedSize);
    record.uncompressed_size = load_u32(p + central::kUncompressedSize);
    record.local_header_offset = load_u32(p + central::kLocalHeaderOffset);

    const std::string_view raw_name = bytes.substr(central::kSize, name_length);
    if ((record.flags & kFlagUtf8) != 0)
        append_utf8_lossy(record.name, raw_name);
    else
        record.name = decode_cp437(raw_name);
    const std::string_view extra = bytes.substr(central::kSize + name_length, extra_length);
    if (auto applied = apply_extra_fields(extra, raw_name, record); !applied)
        return std::unexpected(applied.error());
    return length;
}

}  // namespace

std::expected<std::vector<EntryRecord>, ZipError> read_central_directory(
    ByteInput& input, const DirectoryLocation& location) {
    // Where size_t is narrower than 64 bits, a directory this large cannot be held in one string,
    // so it is refused instead of truncated.
    if (location.size > std::numeric_limits<std::size_t>::max())
        return std::unexpected(ZipError::unsupported(details::kOversizedCentralDirectory));
    // The size was checked against the archive's size: this never holds more than the input.
    std::string directory(static_cast<std::size_t>(location.size), '\0');
    if (auto read = read_exact(input, location.offset, directory.data(), directory.size(),
                               "central directory");
        !read)
        return std::unexpected(read.error());

    std::vector<EntryRecord> records;
    records.reserve(static_cast<std::size_t>(location.entries));  // at most size / 46
    std::string_view rest = directory;
    // Each header removes its own length from rest, so a short later header fails in parse_header.
    // Bytes left after the last counted header are never looked at.
    for (std::uint64_t i = 0; i < location.entries; ++i) {
        EntryRecord record;
        auto length = parse_header(rest, i == 0, record);
        if (!length) return std::unexpected(length.error());
        rest.remove_prefix(*length);
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace difrak::zip
