// Dense storage of links and attributes: a version 2 B-tree indexes the messages by the hash of
// their names, each record naming a message kept as an object of a fractal heap.
//
//   links (B-tree type 5):      hash of the name (4 bytes) | heap ID (the heap's ID length)
//   attributes (B-tree type 8): heap ID (8 bytes) | message flags | creation order (4) | hash (4)

#include "hdf5/dense.hpp"

#include <optional>

#include "hdf5/btree2.hpp"
#include "hdf5/fractal_heap.hpp"

namespace difrak::hdf5 {

namespace {

constexpr std::uint8_t kLinkNames = 5;
constexpr std::uint8_t kAttributeNames = 8;
constexpr std::size_t kAttributeIdLength = 8;
constexpr std::uint8_t kSharedMessage = 0x02;  // an attribute message's flag: kept in the shared table

}  // namespace

std::expected<std::vector<std::vector<unsigned char>>, Failure> dense_messages(Storage& storage, Sizes sizes,
                                                                              std::uint64_t heap_address,
                                                                              std::uint64_t name_index_address,
                                                                              std::size_t limit) {
    std::vector<std::vector<unsigned char>> messages;
    // An object whose dense storage was never filled names no index.
    if (undefined_address(name_index_address, sizes.offset) || limit == 0) return messages;

    const std::uint64_t at = storage.byte_of(name_index_address);
    auto index = read_btree2(storage, sizes, name_index_address);
    if (!index) return std::unexpected(index.error());
    auto heap = FractalHeap::open(storage, sizes, heap_address);
    if (!heap) return std::unexpected(heap.error());

    std::size_t id_at = 0;
    std::size_t id_length = 0;
    if (index->type == kLinkNames) {
        id_at = 4;
        id_length = heap->id_length();
    } else if (index->type == kAttributeNames) {
        id_length = kAttributeIdLength;
        if (heap->id_length() != kAttributeIdLength)
            return std::unexpected(damaged("an attribute heap's IDs are not of 8 bytes", storage.byte_of(heap_address)));
    } else {
        return std::unexpected(damaged("a name index is a version 2 B-tree of another type", at));
    }
    const std::size_t record_size = index->type == kLinkNames ? id_at + id_length : id_length + 1 + 4 + 4;
    if (index->record_size != record_size)
        return std::unexpected(damaged("a name index's records are not of the size its type gives", at));

    std::optional<Failure> failure;
    auto walked = visit_records(storage, sizes, name_index_address, [&](std::span<const unsigned char> record) {
        if (record.size() != record_size) {  // a file that changed since its header was read
            failure = damaged("a name index's records are not of the size its type gives", at);
            return false;
        }
        if (index->type == kAttributeNames && (record[id_length] & kSharedMessage) != 0) {
            failure = unsupported("attributes kept in the shared message table are not read");
            return false;
        }
        auto message = heap->object(record.subspan(id_at, id_length));
        if (!message) {
            failure = message.error();
            return false;
        }
        messages.push_back(std::move(*message));
        return messages.size() < limit;
    });
    if (failure) return std::unexpected(*failure);
    if (!walked) return std::unexpected(walked.error());
    return messages;
}

}  // namespace difrak::hdf5
