#pragma once
// The data layout message: where a dataset's elements are stored.
//
// Versions 1 and 2 give a dimensionality, a class and (but for compact data) an address, then
// 4-byte sizes; version 3 gives per class: compact (2-byte size, the bytes), contiguous (address,
// size), chunked (dimensionality, the address of a version 1 B-tree, 4-byte chunk sizes whose
// last is the element size). Version 4 adds a chunk index of its own kind to chunked data
// (single chunk, implicit, fixed array, extensible array, version 2 B-tree) and the virtual
// class, which this reader refuses. Version 5 (written by HDF5 2.0 for the latest format) has
// the very fields of version 4; only the chunk indexes it names differ: a filtered chunk's stored
// size takes the file's size of lengths in their elements and records, where version 4 takes a
// width of its own.
//
//   03 01 <address 8> <size 8>     version 3, contiguous

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"

namespace difrak::hdf5 {

enum class LayoutClass { compact, contiguous, chunked };

enum class ChunkIndexKind { btree1, single, implicit, fixed_array, extensible_array, btree2 };

// What an extensible array index says of its shape (the layout message repeats the header's).
struct ExtensibleParams {
    std::uint8_t max_bits = 0;        // bits of the largest element count
    std::uint8_t index_elements = 0;  // elements the index block holds itself
    std::uint8_t min_pointers = 0;    // data block addresses in the first secondary block
    std::uint8_t min_elements = 0;    // elements of the first data blocks
    std::uint8_t page_bits = 0;       // bits of the elements of one data block page
};

struct Layout {
    std::uint8_t version = 0;
    LayoutClass kind = LayoutClass::contiguous;
    // compact: the elements, inside the message
    std::span<const unsigned char> compact;
    // contiguous: the elements' address; chunked: the index's (or the single chunk's). Undefined
    // when nothing was written.
    std::uint64_t address = 0;
    bool allocated = false;
    // contiguous, version 3 and later: bytes allocated
    std::uint64_t size = 0;
    bool has_size = false;
    // chunked
    std::vector<std::uint64_t> chunk;  // a chunk's dimensions in elements, as many as the dataset's
    std::uint32_t element_size = 0;    // bytes of one element, as the layout gives it
    ChunkIndexKind index = ChunkIndexKind::btree1;
    bool unfiltered_edges = false;     // partial chunks at the dataset's edges are stored unfiltered
    bool single_filtered = false;      // single chunk: its stored size and filter mask follow
    std::uint64_t single_size = 0;
    std::uint32_t single_mask = 0;
    std::uint8_t page_bits = 0;        // fixed array
    ExtensibleParams extensible;
};

// The layout message whose body is `body` (at byte `at`). A virtual dataset is refused with a
// text that says so.
std::expected<Layout, Failure> parse_layout(std::span<const unsigned char> body, Sizes sizes, std::uint64_t at);

}  // namespace difrak::hdf5
