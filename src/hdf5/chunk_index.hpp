#pragma once
// The indexes of a chunked dataset's chunks: each walk hands every chunk it finds (its address,
// stored size, filter mask and place in the grid of chunks) to a visitor, which checks the place.
// Walks stop at the first failure, the visitor's included.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <vector>

#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"
#include "hdf5/layout.hpp"
#include "hdf5/storage.hpp"

namespace difrak::hdf5 {

// The grid of chunks over a dataset.
struct ChunkGrid {
    std::vector<std::uint64_t> chunk;   // a chunk's dimensions in elements
    std::vector<std::uint64_t> counts;  // chunks along each dimension over the current dimensions
    // Chunks along each dimension over the maximum dimensions (0 where unlimited): arrays of
    // chunks number them in row-major order over this grid.
    std::vector<std::uint64_t> max_counts;
    bool filtered = false;          // the dataset has filters: indexes store sizes and masks
    // Bytes of a filtered chunk's stored size in array elements and B-tree records: layout
    // version 5 writes the file's size of lengths; version 4 a width of its own choosing (0 here),
    // which the index's own element size gives.
    unsigned size_width = 0;
    std::uint64_t chunk_bytes = 0;  // bytes of one whole chunk, unfiltered
};

struct StoredChunk {
    std::uint64_t address = 0;
    std::uint64_t size = 0;  // bytes the file holds
    std::uint32_t mask = 0;  // filters skipped
    std::span<const std::uint64_t> scaled;  // the chunk's place: its first element over the chunk's sizes
};

using ChunkVisitor = std::function<std::expected<void, Failure>(const StoredChunk&)>;

// A version 1 B-tree of chunks (node type 1), as layouts of versions 1 to 3 name.
std::expected<void, Failure> visit_btree1_chunks(Storage& storage, Sizes sizes, std::uint64_t address,
                                                 const ChunkGrid& grid, const ChunkVisitor& visit);
// A fixed array ("FAHD") of chunks, its data block paged when large.
std::expected<void, Failure> visit_fixed_array_chunks(Storage& storage, Sizes sizes, std::uint64_t address,
                                                      const ChunkGrid& grid, const ChunkVisitor& visit);
// An extensible array ("EAHD") of chunks: the dataset has one unlimited dimension.
std::expected<void, Failure> visit_extensible_array_chunks(Storage& storage, Sizes sizes, std::uint64_t address,
                                                           const ChunkGrid& grid, const ChunkVisitor& visit);
// A version 2 B-tree of chunks (record types 10 and 11).
std::expected<void, Failure> visit_btree2_chunks(Storage& storage, Sizes sizes, std::uint64_t address,
                                                 const ChunkGrid& grid, const ChunkVisitor& visit);

// An array's element for one chunk: its address, then where the dataset is filtered its stored
// size (`entry.size() - offset - 4` bytes) and filter mask. Unfiltered, the size is a whole chunk's.
// Call only with an entry whose size `valid_entry_size` accepted.
StoredChunk chunk_entry(std::span<const unsigned char> entry, Sizes sizes, const ChunkGrid& grid);
// Whether `size` bytes can hold an array's element (or, with `places` more bytes, a B-tree's
// record) for one chunk of `grid`.
bool valid_entry_size(std::size_t size, Sizes sizes, const ChunkGrid& grid, std::size_t places = 0);

// The place in `grid` of the chunk an array of chunks numbers `linear`: row-major over
// `max_counts`, except that an unlimited dimension (the one of an extensible array) counts
// slowest. False when `linear` lies past the grid.
bool place_of(std::uint64_t linear, const ChunkGrid& grid, std::vector<std::uint64_t>& scaled);
// How many chunks an array of chunks can number in `grid` whose unlimited dimension (if any)
// holds `counts` of them.
std::uint64_t array_extent(const ChunkGrid& grid);

}  // namespace difrak::hdf5
