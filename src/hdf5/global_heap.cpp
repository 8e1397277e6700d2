// A collection: "GCOL", version 1, 3 reserved bytes, the collection's size (a length, counting
// this header), then records: index u16, reference count u16, 4 reserved bytes, size (a length)
// and the record's bytes padded to 8. Index 0 is the free space, the last record. The header and
// each record's header are padded to 8 bytes too: with lengths of 2 or 4 bytes, the bytes of a
// record start 16 bytes after its index, as with lengths of 8.

#include "hdf5/global_heap.hpp"

#include <algorithm>
#include <cstring>

namespace difrak::hdf5 {

namespace {

const char* const kRecords = "the global heap of texts is damaged: its records' sizes do not fit it";
constexpr std::uint64_t kMostKeptBytes = std::uint64_t{64} << 20;

}  // namespace

std::expected<GlobalHeaps::Collection, Failure> GlobalHeaps::read(Storage& storage, Sizes sizes, std::uint64_t address) {
    Collection collection;
    collection.at = storage.byte_of(address);
    const std::uint64_t head = 16;
    auto first = storage.read(address, head, "a global heap collection");
    if (!first) return std::unexpected(first.error());
    Fields f(first->bytes(), sizes);
    const auto signature = f.take(4);
    const auto version = f.u8();
    f.skip(3);
    const auto size = f.length();
    if (!f.ok() || std::memcmp(signature.data(), "GCOL", 4) != 0 || version != 1)
        return std::unexpected(damaged("a global heap collection is damaged: its signature or version is wrong", collection.at));
    if (size < head) return std::unexpected(damaged(kRecords, collection.at));
    auto block = storage.read(address, size, "a global heap collection");
    if (!block) return std::unexpected(block.error());
    collection.block = std::move(*block);
    Fields r(collection.block.bytes(), sizes);
    r.skip(static_cast<std::size_t>(head));
    while (r.remaining() >= 16) {
        const std::uint32_t index = r.u16();
        r.skip(6);
        const auto length = r.length();
        r.skip(8 - sizes.length);
        if (index == 0) break;  // the free space: the rest of the collection
        if (length > r.remaining()) return std::unexpected(damaged(kRecords, collection.at));
        collection.records.emplace_back(index, r.take(static_cast<std::size_t>(length)));
        r.skip(std::min<std::size_t>(r.remaining(), (8 - length % 8) % 8));
    }
    std::sort(collection.records.begin(), collection.records.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return collection;
}

std::expected<std::span<const unsigned char>, Failure> GlobalHeaps::record(Storage& storage, Sizes sizes,
                                                                           std::uint64_t address, std::uint32_t index) {
    auto found = collections_.find(address);
    if (found == collections_.end()) {
        auto collection = read(storage, sizes, address);
        if (!collection) return std::unexpected(collection.error());
        const auto size = collection->block.size();
        if (kept_bytes_ + size > kMostKeptBytes) {
            collections_.clear();
            kept_bytes_ = 0;
        }
        kept_bytes_ += size;
        found = collections_.emplace(address, std::move(*collection)).first;
    }
    const auto& collection = found->second;
    if (index == 0)
        return std::unexpected(damaged("an object header is damaged: an attribute's value of variable length names "
                                       "the free space of the global heap",
                                       collection.at));
    const auto record = std::lower_bound(collection.records.begin(), collection.records.end(), index,
                                         [](const auto& entry, std::uint32_t i) { return entry.first < i; });
    if (record == collection.records.end() || record->first != index)
        return std::unexpected(damaged("an object header is damaged: an attribute's value of variable length names no "
                                       "record of the global heap",
                                       collection.at));
    return record->second;
}

}  // namespace difrak::hdf5
