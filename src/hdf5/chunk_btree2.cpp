// Version 2 B-trees of chunks, for datasets with more than one unlimited dimension. A record of
// type 10 (unfiltered) is the chunk's address and its place (8 bytes a dimension); one of type 11
// puts the stored size (the record's remaining bytes: the size of lengths under layout version 5)
// and the filter mask between them.

#include <optional>
#include <string>

#include "hdf5/btree2.hpp"
#include "hdf5/chunk_index.hpp"

namespace difrak::hdf5 {

std::expected<void, Failure> visit_btree2_chunks(Storage& storage, Sizes sizes, std::uint64_t address,
                                                 const ChunkGrid& grid, const ChunkVisitor& visit) {
    const std::uint64_t at = storage.byte_of(address);
    const std::size_t rank = grid.chunk.size();
    const std::size_t places = 8 * rank;
    std::vector<std::uint64_t> scaled(rank);
    std::optional<Failure> failure;
    const auto walked = visit_records(storage, sizes, address, [&](std::span<const unsigned char> record) {
        const std::size_t fixed = sizes.offset + places + (grid.filtered ? 4 : 0);
        if (!valid_entry_size(record.size(), sizes, grid, places)) {
            failure = damaged("a B-tree's chunk records do not fit the dataset", at);
            return false;
        }
        Fields f(record, sizes);
        StoredChunk chunk;
        chunk.address = f.offset();
        chunk.size = grid.chunk_bytes;
        if (grid.filtered) {
            chunk.size = f.uint(static_cast<unsigned>(record.size() - fixed));
            chunk.mask = f.u32();
        }
        for (std::size_t d = 0; d < rank; ++d) scaled[d] = f.u64();
        chunk.scaled = scaled;
        if (undefined_address(chunk.address, sizes.offset)) return true;
        if (auto visited = visit(chunk); !visited) {
            failure = visited.error();
            return false;
        }
        return true;
    });
    if (!walked) return std::unexpected(walked.error());
    if (failure) return std::unexpected(*failure);
    if (walked->type != (grid.filtered ? 11 : 10))
        return std::unexpected(damaged("a B-tree of chunks holds records of type " + std::to_string(walked->type), at));
    return {};
}

}  // namespace difrak::hdf5
