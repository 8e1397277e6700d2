#pragma once
// A ZIP archive opened for reading over a byte input with random access.
//
// Opening finds the end records, reads the central directory and builds an index of the
// entries in the order of their headers. Each name is in the index once: when the directory
// lists a name twice, the name keeps the position of its first header and refers to the data
// of its last one.
//
// Entries stored (method 0) or compressed with DEFLATE (method 8) can be read; encrypted
// entries and other methods are refused when they are opened.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/byte_input.hpp"
#include "zip/entry_reader.hpp"
#include "zip/entry_record.hpp"
#include "zip/error.hpp"

namespace difrak::zip {

class Archive {
public:
    // Reads the archive's index from `input`, which must outlive the archive and be read by
    // nothing else meanwhile.
    static std::expected<Archive, ZipError> open(ByteInput& input);

    // Number of entries in the index.
    std::size_t count() const { return entries_.size(); }

    // Opens the entry at `position` of the index: checks that it can be read, reads its local
    // header and sets up decompression. The reader must not outlive the archive.
    std::expected<EntryReader, ZipError> open_entry(std::size_t position) const {
        return open_entry(position, *input_);
    }
    // The same through `input`, an input of its own over the archive's bytes (a SourceView):
    // threads that each bring one may open and read entries at once.
    std::expected<EntryReader, ZipError> open_entry(std::size_t position, ByteInput& input) const;

    // What the directory says the entry at `position` inflates to.
    std::uint64_t uncompressed_size(std::size_t position) const {
        return entries_[position].uncompressed_size;
    }

    // The name of the entry at `position` (below count()), as the directory decodes it.
    const std::string& name(std::size_t position) const { return entries_[position].name; }

    // The position of the entry named exactly `name`.
    std::optional<std::size_t> find(std::string_view name) const;

private:
    Archive() = default;

    ByteInput* input_ = nullptr;
    std::uint64_t size_ = 0;
    std::vector<EntryRecord> entries_;
    std::unordered_map<std::string, std::size_t> positions_;
};

}  // namespace difrak::zip
