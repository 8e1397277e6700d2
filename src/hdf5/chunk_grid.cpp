/*
 * Decodes one chunk's array element into an address, stored size and mask, and checks an element's
 * byte size against the grid. Turns an array's linear chunk number into a place in the grid, and
 * counts how many places an array can number; the chunk index walks share these steps.
 */
#include "hdf5/chunk_index.hpp"

namespace difrak::hdf5 {

StoredChunk chunk_entry(std::span<const unsigned char> entry, Sizes sizes, const ChunkGrid& grid) {
    Fields f(entry, sizes);
    StoredChunk chunk;
    chunk.address = f.offset();
    if (grid.filtered) {
        // The size field takes whatever lies between the address and the 4-byte mask: with 8-byte
        // offsets, a 16-byte entry gives a 4-byte size.
        chunk.size = f.uint(static_cast<unsigned>(entry.size() - sizes.offset - 4));
        chunk.mask = f.u32();
    } else {
        chunk.size = grid.chunk_bytes;
    }
    return chunk;
}

bool valid_entry_size(std::size_t size, Sizes sizes, const ChunkGrid& grid, std::size_t places) {
    const std::size_t fixed = sizes.offset + places;
    if (!grid.filtered) return size == fixed;
    if (grid.size_width != 0) return size == fixed + 4 + grid.size_width;
    // With no width set (layout version 4), any size of 1 to 8 bytes is accepted.
    return size > fixed + 4 && size <= fixed + 4 + 8;
}

bool place_of(std::uint64_t linear, const ChunkGrid& grid, std::vector<std::uint64_t>& scaled) {
    const std::size_t rank = grid.max_counts.size();
    scaled.assign(rank, 0);
    std::size_t unlimited = rank;
    std::uint64_t rest = linear;
    // Runs from the last (fastest) dimension back. The unlimited one is skipped, so it takes the
    // final quotient and counts slowest: with max_counts {0, 3}, linear 7 gives scaled {2, 1}.
    for (std::size_t d = rank; d-- > 0;) {
        if (grid.max_counts[d] == 0) {
            if (unlimited != rank) return false;  // arrays of chunks allow one unlimited dimension
            unlimited = d;
            continue;
        }
        scaled[d] = rest % grid.max_counts[d];
        rest /= grid.max_counts[d];
    }
    if (unlimited == rank) return rest == 0;
    scaled[unlimited] = rest;
    return true;
}

std::uint64_t array_extent(const ChunkGrid& grid) {
    std::uint64_t extent = 1;
    for (std::size_t d = 0; d < grid.max_counts.size(); ++d) {
        const std::uint64_t n = grid.max_counts[d] == 0 ? grid.counts[d] : grid.max_counts[d];
        if (n == 0) return 0;
        // Saturates at all bits set instead of wrapping.
        if (extent > ~std::uint64_t{0} / n) return ~std::uint64_t{0};
        extent *= n;
    }
    return extent;
}

}  // namespace difrak::hdf5
