// Fractal heaps: a header ("FRHP"), direct blocks ("FHDB") that hold the objects, and indirect
// blocks ("FHIB") that index them as a doubling table.
//
// The table has `width` blocks a row: the first two rows of blocks of the starting size, each
// later row of blocks twice as large as the row before. Rows of blocks up to the largest direct
// block size are direct blocks; larger ones are indirect blocks, each a smaller table of its own
// that covers its block's share of the heap. A managed object's heap ID is its offset in the
// heap's address space and its length; a tiny object lies inside its ID.
//
//   heap: width 4, starting size 512, largest direct block 65536
//   root indirect block, 3 rows: row 0 covers heap offsets [0, 2048), row 1 [2048, 4096),
//   row 2 (blocks of 1024) [4096, 8192): offset 5000 lies in row 2's first block, 904 bytes in.

#include "hdf5/fractal_heap.hpp"

#include <algorithm>
#include <bit>
#include <string>

namespace difrak::hdf5 {

namespace {

// Each signature is compared against the first 4 bytes of its block.
constexpr unsigned char kHeaderSignature[4] = {'F', 'R', 'H', 'P'};
constexpr unsigned char kDirectSignature[4] = {'F', 'H', 'D', 'B'};
constexpr unsigned char kIndirectSignature[4] = {'F', 'H', 'I', 'B'};
// Indirect blocks below indirect blocks: each level has fewer rows, and no heap has more than 64.
constexpr unsigned kMostLevels = 64;

// The fewest bytes that hold n (at least one).
unsigned bytes_for(std::uint64_t n) {
    // Example: 65536 needs 3 bytes and 255 needs 1. Zero still gets 1 byte.
    unsigned bytes = 1;
    while (bytes < 8 && (n >> (8 * bytes)) != 0) ++bytes;
    return bytes;
}

// A span shorter than 4 bytes, as `take` may give from a block that is cut short, never matches.
bool same(std::span<const unsigned char> bytes, const unsigned char (&signature)[4]) {
    return bytes.size() == 4 && std::equal(bytes.begin(), bytes.end(), signature);
}

}  // namespace

std::expected<FractalHeap, Failure> FractalHeap::open(Storage& storage, Sizes sizes, std::uint64_t address) {
    FractalHeap heap(storage);
    heap.sizes_ = sizes;
    heap.address_ = address;
    // address_ is set before at() is called, so failures name the header's byte.
    const std::uint64_t at = heap.at();
    if (undefined_address(address, sizes.offset))
        return std::unexpected(damaged("a fractal heap has no address", at));
    const std::uint64_t O = sizes.offset, L = sizes.length;
    // The header's fixed layout, summed up from its field widths: the signature and version come
    // first, then the IDs, flags, sizes, the heap's statistics, the table fields, the root and its
    // row count, and finally the checksum.
    const std::uint64_t header_size = 4 + 1 + 2 + 2 + 1 + 4 + L + O + L + O + 8 * L + 2 + 2 * L + 2 + 2 + O + 2 + 4;
    auto block = storage.read(address, header_size, "a fractal heap header");
    if (!block) return std::unexpected(block.error());
    Fields f(block->bytes(), sizes);
    if (!same(f.take(4), kHeaderSignature))
        return std::unexpected(damaged("a fractal heap header has a wrong signature", at));
    if (f.u8() != 0) return std::unexpected(damaged("a fractal heap header has an unknown version", at));
    heap.id_length_ = f.u16();
    const std::uint16_t filters_length = f.u16();
    // Flag bit 1 means direct blocks carry a 4-byte checksum, which widens each block's prefix.
    heap.checksummed_ = (f.u8() & 0x02) != 0;
    heap.most_managed_ = f.u32();
    // Huge objects' ID and B-tree, free space, and the heap's statistics: for writers.
    f.skip(L + O + L + O + 8 * L);
    heap.width_ = f.u16();
    heap.start_size_ = f.length();
    heap.most_direct_size_ = f.length();
    heap.heap_bits_ = f.u16();
    f.skip(2);  // the root indirect block's starting rows: for writers
    heap.root_ = f.offset();
    const std::uint16_t root_rows = f.u16();
    if (!f.ok()) return std::unexpected(damaged("a fractal heap header is cut short", at));
    // Filtered blocks are refused only after the header was read in full, so a header that is cut
    // short is reported as such first.
    if (filters_length != 0) return std::unexpected(unsupported("a fractal heap whose blocks are filtered is not read"));

    if (heap.id_length_ == 0) return std::unexpected(damaged("a fractal heap's IDs have no length", at));
    // Width, starting size and largest direct size must be powers of two, because rows and columns
    // are found below with shifts and bit counts.
    if (!std::has_single_bit(heap.width_) || !std::has_single_bit(heap.start_size_) ||
        !std::has_single_bit(heap.most_direct_size_) || heap.most_direct_size_ < heap.start_size_)
        return std::unexpected(damaged("a fractal heap's table of blocks has impossible sizes", at));
    if (heap.heap_bits_ == 0 || heap.heap_bits_ > 64)
        return std::unexpected(damaged("a fractal heap's address space has an impossible size", at));
    // log2 of the first row's span. Example: width 4 and starting size 512 give 11 bits, which is
    // 2048 bytes.
    const unsigned first_row_bits = static_cast<unsigned>(std::countr_zero(heap.width_) +
                                                          std::countr_zero(heap.start_size_));
    if (first_row_bits >= 64)
        return std::unexpected(damaged("a fractal heap's first row of blocks is larger than any heap", at));
    // Heap offsets in IDs take the heap's bit count rounded up to bytes: 32 bits take 4 bytes.
    heap.offset_bytes_ = (heap.heap_bits_ + 7) / 8;
    // Lengths in IDs are sized for the largest object a direct block can hold. Example: min(65536,
    // most_managed_) of 65536 takes 3 bytes.
    heap.length_bytes_ = bytes_for(std::min(heap.most_direct_size_, heap.most_managed_));
    // Example: starting size 512 and largest direct size 65536 give 16 − 9 + 2 = 9 direct rows.
    // Rows 0 and 1 hold 512-byte blocks, and row 8 holds 65536-byte blocks.
    heap.direct_rows_ = static_cast<unsigned>(std::countr_zero(heap.most_direct_size_) -
                                              std::countr_zero(heap.start_size_)) + 2;
    // The direct block prefix: signature, version, the heap header's address, the block's offset
    // in heap bytes, and a checksum when there is one. An object can only start after it.
    const std::uint64_t prefix = 4 + 1 + O + heap.offset_bytes_ + (heap.checksummed_ ? 4 : 0);
    if (heap.start_size_ <= prefix)
        return std::unexpected(damaged("a fractal heap's blocks are too small to hold an object", at));
    // The root's rows cover at most the heap's address space.
    if (root_rows > 0 && (first_row_bits > heap.heap_bits_ || root_rows > heap.heap_bits_ - first_row_bits + 1))
        return std::unexpected(damaged("a fractal heap's root block has more rows than the heap holds", at));
    heap.root_rows_ = root_rows;
    return heap;
}

std::expected<std::vector<unsigned char>, Failure> FractalHeap::object(std::span<const unsigned char> id) {
    if (id.empty()) return std::unexpected(damaged("a fractal heap ID is empty", at()));
    // The top two bits of the first ID byte are the version, and bits 4 and 5 give the object
    // type.
    if ((id[0] >> 6) != 0) return std::unexpected(damaged("a fractal heap ID has an unknown version", at()));
    switch ((id[0] >> 4) & 0x03) {
        case 0:
            return managed(id);
        case 1:
            return std::unexpected(unsupported("a fractal heap's huge objects are not read"));
        case 2: {
            // Tiny: the length less one in the low 4 bits, extended by a byte in longer IDs.
            const bool extended = id_length_ > 18;
            const std::size_t prefix = extended ? 2 : 1;
            if (id.size() < prefix) return std::unexpected(damaged("a fractal heap ID is cut short", at()));
            // Example: a first byte of 0x23 in a short ID is tiny with length 3 + 1 = 4, and the
            // object is id[1] through id[4]. The bound uses the span's size, not id_length_.
            const std::size_t length = (extended ? (std::size_t{id[0] & 0x0Fu} << 8 | id[1]) : (id[0] & 0x0Fu)) + 1;
            if (length > id.size() - prefix)
                return std::unexpected(damaged("a tiny fractal heap object is longer than its ID", at()));
            return std::vector<unsigned char>(id.begin() + static_cast<std::ptrdiff_t>(prefix),
                                              id.begin() + static_cast<std::ptrdiff_t>(prefix + length));
        }
        default:
            return std::unexpected(damaged("a fractal heap ID is of an unknown type", at()));
    }
}

std::expected<std::vector<unsigned char>, Failure> FractalHeap::managed(std::span<const unsigned char> id) {
    Fields f(id, sizes_);
    // Skips the version and type byte.
    f.skip(1);
    const std::uint64_t offset = f.uint(offset_bytes_);
    const std::uint64_t length = f.uint(length_bytes_);
    if (!f.ok()) return std::unexpected(damaged("a fractal heap ID is cut short", at()));
    if (length == 0 || length > most_managed_)
        return std::unexpected(damaged("a fractal heap ID gives an object an impossible length", at()));
    // Offsets at or past 2^heap_bits are refused. At 64 bits every offset fits, and the shift is
    // not done.
    if (heap_bits_ < 64 && offset >> heap_bits_ != 0)
        return std::unexpected(damaged("a fractal heap ID names an offset beyond the heap", at()));
    auto block = locate(offset);
    if (!block) return std::unexpected(block.error());
    if (auto checked = check_direct(*block); !checked) return std::unexpected(checked.error());
    // An offset inside this prefix would point at the block's header, not its data.
    const std::uint64_t prefix = 4 + 1 + sizes_.offset + offset_bytes_ + (checksummed_ ? 4 : 0);
    const std::uint64_t within = offset - block->block_offset;
    // locate keeps `within` below the block's size, so block->size − within cannot wrap. This
    // check form also keeps offset plus length from overflowing.
    if (within < prefix || length > block->size - within)
        return std::unexpected(damaged("a fractal heap object lies outside its block's data",
                                       storage_->byte_of(block->address)));
    // Only the object's own bytes are read, not the whole block.
    auto bytes = storage_->read(block->address + within, length, "a fractal heap object");
    if (!bytes) return std::unexpected(bytes.error());
    return std::vector<unsigned char>(bytes->bytes().begin(), bytes->bytes().end());
}

// The direct block that holds heap offset `offset`, found from the root down.
std::expected<FractalHeap::DirectAt, Failure> FractalHeap::locate(std::uint64_t offset) {
    // A heap without a root block holds no managed objects.
    if (undefined_address(root_, sizes_.offset))
        return std::unexpected(damaged("a fractal heap ID names an object in a heap without blocks", at()));
    // A root with no rows is itself a single direct block of the starting size, covering heap
    // offsets [0, start_size_).
    if (root_rows_ == 0) {
        if (offset >= start_size_)
            return std::unexpected(damaged("a fractal heap ID names an offset beyond the heap", at()));
        return DirectAt{root_, 0, start_size_};
    }
    // The span of row 0: one starting-size block for each column.
    const std::uint64_t first_row = std::uint64_t{width_} * start_size_;
    std::uint64_t address = root_;
    std::uint64_t base = 0;
    unsigned rows = root_rows_;
    // Bounded so that a chain of indirect blocks pointing downward cannot be followed forever.
    for (unsigned level = 0; level < kMostLevels; ++level) {
        auto block = indirect(address, base, rows);
        if (!block) return std::unexpected(block.error());
        // Positions are taken relative to this block's share of the heap.
        const std::uint64_t within = offset - base;
        // Row 0 covers [0, first_row); row r >= 1 covers [first_row << (r - 1), first_row << r).
        unsigned row = 0;
        std::uint64_t row_start = 0, size = start_size_;
        if (within >= first_row) {
            // Example from the heap above: within 5000 gives 5000 / 2048 = 2, with bit width 2, so
            // doublings is 1. That puts it in row 2, starting at 4096 with 1024-byte blocks, in
            // column 0 at child base 4096.
            const unsigned doublings = static_cast<unsigned>(std::bit_width(within / first_row)) - 1;
            row = doublings + 1;
            row_start = first_row << doublings;
            size = start_size_ << doublings;
        }
        // An offset past this block's last row has no block to hold it.
        if (row >= rows)
            return std::unexpected(damaged("a fractal heap ID names an offset beyond its block's rows",
                                           storage_->byte_of(address)));
        const std::uint64_t column = (within - row_start) / size;
        const std::uint64_t child_base = base + row_start + column * size;
        // Rows below direct_rows_ hold direct blocks, and their entries come first in row-major
        // order.
        if (row < direct_rows_) {
            const std::uint64_t child = (*block)->children[row * width_ + column];
            if (undefined_address(child, sizes_.offset))
                return std::unexpected(damaged("a fractal heap ID names a block the heap has not allocated",
                                               storage_->byte_of(address)));
            return DirectAt{child, child_base, size};
        }
        // Indirect entries follow every direct entry this block has. A block with fewer rows than
        // direct_rows_ has no indirect entries, and min keeps the count right for it.
        const std::uint64_t direct_entries = std::uint64_t{std::min(rows, direct_rows_)} * width_;
        const std::uint64_t child = (*block)->children[direct_entries + (row - direct_rows_) * width_ + column];
        if (undefined_address(child, sizes_.offset))
            return std::unexpected(damaged("a fractal heap ID names a block the heap has not allocated",
                                           storage_->byte_of(address)));
        // A child indirect block covers its entry's size: fewer rows than its parent's.
        const int size_bits = std::countr_zero(size), first_row_bits = std::countr_zero(first_row);
        // The child needs log2(size) − log2(first_row) + 1 rows to cover its entry, which must be
        // fewer than this block's rows. Example: a 131072-byte entry with a 2048-byte first row
        // needs 7 rows.
        if (size_bits < first_row_bits || static_cast<unsigned>(size_bits - first_row_bits) + 1 >= rows)
            return std::unexpected(damaged("a fractal heap's indirect block has an impossible number of rows",
                                           storage_->byte_of(address)));
        // Descends a level, with the child's address, heap offset and row count taking the place
        // of this block's.
        address = child;
        base = child_base;
        rows = static_cast<unsigned>(size_bits - first_row_bits) + 1;
    }
    return std::unexpected(damaged("a fractal heap's indirect blocks nest too deep", at()));
}

std::expected<const FractalHeap::Indirect*, Failure> FractalHeap::indirect(std::uint64_t address,
                                                                          std::uint64_t block_offset, unsigned rows) {
    const std::uint64_t byte = storage_->byte_of(address);
    // Blocks are cached by address. Meeting the same address again with another offset or row
    // count is treated as damage.
    if (const auto found = indirect_blocks_.find(address); found != indirect_blocks_.end()) {
        if (found->second.block_offset != block_offset || found->second.rows != rows)
            return std::unexpected(damaged("a fractal heap block is named at two places", byte));
        return &found->second;
    }
    const std::uint64_t entries = std::uint64_t{rows} * width_;
    // Signature, version, heap address, block offset, one address per entry, then 4 checksum
    // bytes.
    const std::uint64_t size = 4 + 1 + sizes_.offset + offset_bytes_ + entries * sizes_.offset + 4;
    auto block = storage_->read(address, size, "a fractal heap indirect block");
    if (!block) return std::unexpected(block.error());
    Fields f(block->bytes(), sizes_);
    if (!same(f.take(4), kIndirectSignature))
        return std::unexpected(damaged("a fractal heap indirect block has a wrong signature", byte));
    if (f.u8() != 0) return std::unexpected(damaged("a fractal heap indirect block has an unknown version", byte));
    // The block must point back at this heap's header.
    if (f.offset() != address_)
        return std::unexpected(damaged("a fractal heap indirect block belongs to another heap", byte));
    // The block's recorded heap offset must be the one its parent's entry implies.
    if (f.uint(offset_bytes_) != block_offset)
        return std::unexpected(damaged("a fractal heap indirect block lies at another place in its heap", byte));
    Indirect parsed{block_offset, rows, {}};
    parsed.children.reserve(entries);  // read above: the block holds them all
    for (std::uint64_t i = 0; i < entries; ++i) parsed.children.push_back(f.offset());
    if (!f.ok()) return std::unexpected(damaged("a fractal heap indirect block is cut short", byte));
    // The cache keeps the parsed block, so later lookups through this address skip the read.
    return &indirect_blocks_.emplace(address, std::move(parsed)).first->second;
}

// Reads only the direct block's prefix, checks its signature, version, heap and offset, and caches
// the address with its offset.
std::expected<void, Failure> FractalHeap::check_direct(const DirectAt& block) {
    const std::uint64_t byte = storage_->byte_of(block.address);
    if (const auto found = direct_blocks_.find(block.address); found != direct_blocks_.end()) {
        if (found->second != block.block_offset)
            return std::unexpected(damaged("a fractal heap block is named at two places", byte));
        return {};
    }
    // The prefix read here leaves out the optional checksum field.
    auto prefix = storage_->read(block.address, 4 + 1 + sizes_.offset + offset_bytes_, "a fractal heap direct block");
    if (!prefix) return std::unexpected(prefix.error());
    Fields f(prefix->bytes(), sizes_);
    if (!same(f.take(4), kDirectSignature))
        return std::unexpected(damaged("a fractal heap direct block has a wrong signature", byte));
    if (f.u8() != 0) return std::unexpected(damaged("a fractal heap direct block has an unknown version", byte));
    if (f.offset() != address_)
        return std::unexpected(damaged("a fractal heap direct block belongs to another heap", byte));
    if (f.uint(offset_bytes_) != block.block_offset)
        return std::unexpected(damaged("a fractal heap direct block lies at another place in its heap", byte));
    // Remembers the block so later objects in it skip the read. A different offset for the same
    // address fails above.
    direct_blocks_.emplace(block.address, block.block_offset);
    return {};
}

}  // namespace difrak::hdf5
