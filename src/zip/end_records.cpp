/*
 * Finds the central directory from the end of an archive. find_end_record scans the tail for the
 * end record, and read_end_record decodes its fixed fields. When a Zip64 locator signature stands
 * right before it, read_zip64_records replaces the location and count with the 64-bit ones.
 * locate_directory then checks the disk fields and that the directory lies before the end records
 * with room for its headers.
 */
#include "zip/end_records.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/little_endian.hpp"
#include "zip/format.hpp"
#include "zip/read_exact.hpp"

namespace difrak::zip {

namespace {

using namespace format;

// The end record's fields as read, kept so that the disk and count checks can run once it is known
// whether Zip64 records follow.
struct EndRecord {
    DirectoryLocation directory;
    std::uint16_t disk = 0;
    std::uint16_t directory_disk = 0;
    std::uint16_t entries_on_disk = 0;
    std::uint16_t entries_field = 0;  // the 16-bit count as written, to compare with Zip64's
};

constexpr std::string_view kEndRecordName = "end of central directory record";
constexpr std::string_view kLocatorName = "Zip64 end of central directory locator";
constexpr std::string_view kZip64EndName = "Zip64 end of central directory record";

// Scans the tail backwards for the end record signature. A candidate whose comment ends
// exactly at the end of the input is taken at once; otherwise the candidate nearest the end
// whose comment fits inside the input (bytes may follow the archive).
std::expected<std::uint64_t, ZipError> find_end_record(ByteInput& input, std::uint64_t archive_size) {
    if (archive_size < end::kSize) return std::unexpected(ZipError::invalid(details::kNoEndRecord));
    // The comment length is 16 bits, so the record cannot start more than kSize + kMaxComment
    // bytes before the end; a smaller archive is read whole.
    const std::uint64_t window = std::min(archive_size, end::kSize + end::kMaxComment);
    const std::uint64_t window_start = archive_size - window;
    std::vector<char> tail(static_cast<std::size_t>(window));
    if (auto read = read_exact(input, window_start, tail.data(), tail.size(), kEndRecordName);
        !read)
        return std::unexpected(read.error());

    std::optional<std::size_t> fitting;
    bool comment_past_end = false;
    // Candidates run from the last offset where a full fixed record fits down to 0. With a tail of
    // 100 bytes, at starts at 100 - kSize and ends at 0.
    for (std::size_t at = tail.size() - end::kSize + 1; at-- > 0;) {
        if (load_u32(tail.data() + at) != end::kSignature) continue;
        const std::size_t comment = load_u16(tail.data() + at + end::kCommentLength);
        const std::size_t record_end = at + end::kSize + comment;
        // An exact fit is taken even over a fitting candidate met earlier, nearer the end.
        if (record_end == tail.size()) return window_start + at;
        if (record_end < tail.size()) {
            // Only the first fitting candidate found, the one nearest the end, is kept.
            if (!fitting) fitting = at;
        } else {
            comment_past_end = true;
        }
    }
    if (fitting) return window_start + *fitting;
    return std::unexpected(
        ZipError::invalid(comment_past_end ? details::kEndCommentPastEnd : details::kNoEndRecord));
}

std::expected<EndRecord, ZipError> read_end_record(ByteInput& input, std::uint64_t position) {
    char bytes[end::kSize];
    if (auto read = read_exact(input, position, bytes, sizeof bytes, kEndRecordName); !read)
        return std::unexpected(read.error());
    EndRecord record;
    record.disk = load_u16(bytes + end::kDisk);
    record.directory_disk = load_u16(bytes + end::kDirectoryDisk);
    record.entries_on_disk = load_u16(bytes + end::kEntriesOnDisk);
    record.entries_field = load_u16(bytes + end::kEntries);
    // The 16-bit count stands unless Zip64 records replace it.
    record.directory.entries = record.entries_field;
    record.directory.size = load_u32(bytes + end::kDirectorySize);
    record.directory.offset = load_u32(bytes + end::kDirectoryOffset);
    return record;
}

// Without Zip64 records, the end record alone must describe a single-disk archive. With them,
// its disk fields may also be all ones.
bool single_disk(const EndRecord& record, bool zip64) {
    // kSaturated16 counts as zero only when Zip64 records were found.
    const auto is_zero = [zip64](std::uint16_t field) {
        return field == 0 || (zip64 && field == kSaturated16);
    };
    // Without Zip64, the entries on this disk must equal the total. With it, read_zip64_records
    // makes that comparison on the 64-bit counts.
    return is_zero(record.disk) && is_zero(record.directory_disk) &&
           (zip64 || record.entries_on_disk == record.entries_field);
}

// Reads the Zip64 locator and end record. `locator` is the locator's position, right before
// the end record.
std::expected<std::pair<DirectoryLocation, std::uint64_t>, ZipError> read_zip64_records(
    ByteInput& input, std::uint64_t locator, const EndRecord& end_record) {
    char bytes[zip64_locator::kSize];
    if (auto read = read_exact(input, locator, bytes, sizeof bytes, kLocatorName); !read)
        return std::unexpected(read.error());
    // The Zip64 end record must be on disk 0, and the locator may name at most one disk.
    if (load_u32(bytes + zip64_locator::kEndDisk) != 0 ||
        load_u32(bytes + zip64_locator::kDiskCount) > 1)
        return std::unexpected(ZipError::invalid(details::kMultiDiskLocator));
    const auto position = load_u64(bytes + zip64_locator::kEndOffset);
    // The Zip64 end must begin before the locator, which also keeps locator - position from
    // wrapping.
    if (position >= locator) return std::unexpected(ZipError::invalid(details::kBadLocatorOffset));
    if (locator - position < zip64_end::kSize)
        return std::unexpected(ZipError::invalid(details::kZip64EndPastLocator));

    char record[zip64_end::kSize];
    if (auto read = read_exact(input, position, record, sizeof record, kZip64EndName); !read)
        return std::unexpected(read.error());
    if (load_u32(record) != zip64_end::kSignature)
        return std::unexpected(ZipError::invalid(details::kNoZip64EndRecord));
    const auto record_size = load_u64(record + zip64_end::kRecordSize);
    // The size field counts the bytes after the first kRecordSizeBase. It must therefore cover at
    // least the fixed fields beyond them, and at most the space up to the locator.
    if (record_size < zip64_end::kSize - zip64_end::kRecordSizeBase)
        return std::unexpected(ZipError::invalid(details::kLowZip64EndSize));
    if (record_size > locator - position - zip64_end::kRecordSizeBase)
        return std::unexpected(ZipError::invalid(details::kZip64ExtensiblePastEnd));

    const auto on_disk = load_u64(record + zip64_end::kEntriesOnDisk);
    DirectoryLocation directory;
    directory.entries = load_u64(record + zip64_end::kEntries);
    directory.size = load_u64(record + zip64_end::kDirectorySize);
    directory.offset = load_u64(record + zip64_end::kDirectoryOffset);
    // Tested before the disk checks, so a count on this disk larger than the total is reported as
    // invalid, not unsupported.
    if (on_disk > directory.entries)
        return std::unexpected(ZipError::invalid(details::kMoreOnDiskThanTotal));
    if (load_u32(record + zip64_end::kDisk) != 0 ||
        load_u32(record + zip64_end::kDirectoryDisk) != 0 ||
        on_disk != directory.entries)
        return std::unexpected(ZipError::unsupported(details::kMultiDisk));
    // The 16-bit count must be all ones or equal to the Zip64 count. 3 against 3 passes, 3 against
    // 5 fails, and all ones passes whatever the Zip64 count.
    if (end_record.entries_field != kSaturated16 && end_record.entries_field != directory.entries)
        return std::unexpected(ZipError::invalid(details::kZip64EntryCountMismatch));
    return std::pair{directory, position};
}

}  // namespace

std::expected<DirectoryLocation, ZipError> locate_directory(ByteInput& input,
                                                            std::uint64_t archive_size) {
    auto position = find_end_record(input, archive_size);
    if (!position) return std::unexpected(position.error());
    auto end_record = read_end_record(input, *position);
    if (!end_record) return std::unexpected(end_record.error());

    DirectoryLocation directory = end_record->directory;
    std::uint64_t directory_limit = *position;  // the directory ends before the end records
    bool zip64 = false;
    // A locator needs zip64_locator::kSize bytes before the end record; with fewer, Zip64 is not
    // looked for.
    if (*position >= zip64_locator::kSize) {
        const std::uint64_t locator = *position - zip64_locator::kSize;
        char signature[4];
        auto read = read_exact(input, locator, signature, sizeof signature, kLocatorName);
        if (!read) return std::unexpected(read.error());
        // Only the signature decides; any other bytes there leave the plain end record in charge.
        if (load_u32(signature) == zip64_locator::kSignature) {
            auto records = read_zip64_records(input, locator, *end_record);
            if (!records) return std::unexpected(records.error());
            directory = records->first;
            directory_limit = records->second;
            zip64 = true;
        }
    }
    if (!single_disk(*end_record, zip64))
        return std::unexpected(ZipError::unsupported(details::kMultiDisk));

    // The offset is tested before the size so that directory_limit - directory.offset cannot wrap.
    if (directory.offset > directory_limit)
        return std::unexpected(ZipError::invalid(details::kBadCentralOffset));
    if (directory.size > directory_limit - directory.offset)
        return std::unexpected(ZipError::invalid(details::kBadCentralDirectory));
    // Each header takes at least central::kSize bytes, which also bounds the reserve in
    // read_central_directory. A size of 460 allows at most 10 headers of 46 bytes.
    if (directory.entries > directory.size / format::central::kSize)
        return std::unexpected(ZipError::invalid(details::kBadCentralDirectory));
    return directory;
}

}  // namespace difrak::zip
