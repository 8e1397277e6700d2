/*
 * Opens a ZIP archive over a ByteInput: open measures the input, locates the central directory
 * through the end records, reads its headers and indexes them by name. open_entry then checks one
 * entry and its local header before handing its data span to EntryReader. The archive keeps only a
 * pointer to the input, and the one-argument open_entry reads through that pointer.
 */
#include "zip/archive.hpp"

#include "base/little_endian.hpp"

#include "zip/central_directory.hpp"
#include "zip/end_records.hpp"
#include "zip/format.hpp"

namespace difrak::zip {

std::expected<Archive, ZipError> Archive::open(ByteInput& input) {
    Archive archive;
    auto size = input.size();
    if (!size) return std::unexpected(ZipError::io(size.error()));
    archive.size_ = *size;

    auto location = locate_directory(input, archive.size_);
    if (!location) return std::unexpected(location.error());
    auto records = read_central_directory(input, *location);
    if (!records) return std::unexpected(records.error());

    archive.entries_.reserve(records->size());
    // try_emplace keeps the first position for a name, and a repeated name overwrites the record
    // stored there. Headers a, b, a give two entries: a at 0, holding the third header's data, and
    // b at 1.
    for (EntryRecord& record : *records) {
        const auto [found, inserted] =
            archive.positions_.try_emplace(record.name, archive.entries_.size());
        if (inserted) {
            archive.entries_.push_back(std::move(record));
        } else {
            archive.entries_[found->second] = std::move(record);  // same name, later data
        }
    }
    archive.input_ = &input;
    return archive;
}

std::expected<EntryReader, ZipError> Archive::open_entry(std::size_t position, ByteInput& input) const {
    using namespace format;
    if (position >= entries_.size())
        return std::unexpected(ZipError::invalid(details::kNoSuchEntry));
    const EntryRecord& record = entries_[position];
    if (record.encrypted) return std::unexpected(ZipError::unsupported(details::kPasswordRequired));
    if (record.method != kStored && record.method != kDeflated)
        return std::unexpected(ZipError::unsupported(details::kMethodNotSupported));

    const std::uint64_t offset = record.local_header_offset;
    // Testing offset > size_ first keeps size_ - offset from wrapping; the fixed local header must
    // then fit in what remains.
    if (offset > size_ || size_ - offset < local::kSize)
        return std::unexpected(ZipError::invalid(details::kBadLocalHeader));
    char header[local::kSize];
    auto got = read_at(input, offset, header, sizeof header);
    if (!got) return std::unexpected(ZipError::io(got.error()));
    if (*got != sizeof header || load_u32(header) != local::kSignature)
        return std::unexpected(ZipError::invalid(details::kBadLocalHeader));

    // The local name and extra field may differ from the central ones; only their lengths
    // matter here. Sizes and CRC-32 come from the central directory, which also covers entries
    // written with a data descriptor (their local fields are zero).
    const std::uint64_t data_offset = offset + local::kSize +
                                      load_u16(header + local::kNameLength) +
                                      load_u16(header + local::kExtraLength);
    // The local name and extra lengths can push data_offset past the end, so it is tested before
    // the subtraction. With size_ 1000 and data_offset 900, a compressed_size of 150 is refused.
    if (data_offset > size_ || record.compressed_size > size_ - data_offset)
        return std::unexpected(ZipError::invalid(details::kBadLocalHeader));
    return EntryReader::start(input, record, data_offset);
}

std::optional<std::size_t> Archive::find(std::string_view name) const {
    // The map's key is std::string, so each lookup copies the view into a string.
    const auto found = positions_.find(std::string(name));
    if (found == positions_.end()) return std::nullopt;
    return found->second;
}

}  // namespace difrak::zip
