// Version 1 B-trees of chunks: "TREE", node type 1, level, entries used, left and right siblings,
// then keys and children interleaved (key 0, child 0, ..., key N). A key is the chunk's stored
// size (4), its filter mask (4) and its first element's offset in each dimension plus a 0 (8 each).
// A child is a node one level down, or at level 0 the chunk itself.

#include <cstring>
#include <string>
#include <unordered_set>

#include "hdf5/chunk_index.hpp"

namespace difrak::hdf5 {

namespace {

constexpr unsigned kMostLevels = 64;

struct Walk {
    Storage& storage;
    Sizes sizes;
    const ChunkGrid& grid;
    const ChunkVisitor& visit;
    std::unordered_set<std::uint64_t> seen;  // nodes read, so that none is read twice
    std::vector<std::uint64_t> scaled;

    std::expected<void, Failure> node(std::uint64_t address, int level) {
        const std::uint64_t at = storage.byte_of(address);
        if (!seen.insert(address).second) return std::unexpected(damaged("a B-tree of chunks names one node twice", at));
        const std::size_t head = 8 + 2 * std::size_t{sizes.offset};
        auto top = storage.read(address, head, "a B-tree node");
        if (!top) return std::unexpected(top.error());
        Fields h(top->bytes(), sizes);
        const auto signature = h.take(4);
        const auto type = h.u8();
        const int node_level = h.u8();
        const std::size_t entries = h.u16();
        if (!h.ok() || std::memcmp(signature.data(), "TREE", 4) != 0)
            return std::unexpected(damaged("a B-tree node has no signature", at));
        if (type != 1) return std::unexpected(damaged("a B-tree of chunks holds nodes of type " + std::to_string(type), at));
        if ((level >= 0 && node_level != level) || node_level >= static_cast<int>(kMostLevels))
            return std::unexpected(damaged("a B-tree node of chunks is at level " + std::to_string(node_level) +
                                               " where " + std::to_string(level) + " is due",
                                           at));
        const std::size_t rank = grid.chunk.size();
        const std::size_t key = 8 + 8 * (rank + 1);
        const std::uint64_t length = head + entries * (key + sizes.offset) + key;
        auto block = storage.read(address, length, "a B-tree node");
        if (!block) return std::unexpected(block.error());
        Fields f(block->bytes(), sizes);
        f.skip(head);
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint32_t size = f.u32();
            const std::uint32_t mask = f.u32();
            scaled.assign(rank, 0);
            bool aligned = true;
            for (std::size_t d = 0; d < rank; ++d) {
                const auto offset = f.u64();
                aligned = aligned && offset % grid.chunk[d] == 0;
                scaled[d] = offset / grid.chunk[d];
            }
            f.skip(8);  // the offset inside an element
            const auto child = f.offset();
            if (!f.ok()) return std::unexpected(damaged("a B-tree node is cut short", at));
            if (node_level > 0) {
                if (auto below = node(child, node_level - 1); !below) return below;
                continue;
            }
            if (!aligned) return std::unexpected(damaged("a chunk's offset is no multiple of the chunk's size", at));
            if (auto visited = visit(StoredChunk{child, size, mask, scaled}); !visited) return visited;
        }
        return {};
    }
};

}  // namespace

std::expected<void, Failure> visit_btree1_chunks(Storage& storage, Sizes sizes, std::uint64_t address,
                                                 const ChunkGrid& grid, const ChunkVisitor& visit) {
    Walk walk{storage, sizes, grid, visit, {}, {}};
    return walk.node(address, -1);
}

}  // namespace difrak::hdf5
