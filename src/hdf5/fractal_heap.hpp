#pragma once
// Fractal heaps: where an object keeps its links or attributes in dense storage, each one an
// object of the heap named by a heap ID.

#include <cstdint>
#include <expected>
#include <span>
#include <unordered_map>
#include <vector>

#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"
#include "hdf5/storage.hpp"

namespace difrak::hdf5 {

class FractalHeap {
public:
    // The heap whose header is at `address`. `storage` must outlive the heap. Heaps whose blocks
    // pass through filters are refused as unsupported.
    static std::expected<FractalHeap, Failure> open(Storage& storage, Sizes sizes, std::uint64_t address);

    // Bytes of one heap ID in this heap.
    std::uint16_t id_length() const { return id_length_; }

    // The bytes of the object `id` names: a managed object (read from its direct block) or a
    // tiny one (inside the ID itself). Huge objects are refused as unsupported.
    std::expected<std::vector<unsigned char>, Failure> object(std::span<const unsigned char> id);

private:
    struct Indirect {
        std::uint64_t block_offset = 0;
        unsigned rows = 0;
        std::vector<std::uint64_t> children;  // direct blocks row by row, then indirect blocks
    };
    // Where a managed object's direct block lies.
    struct DirectAt {
        std::uint64_t address = 0;
        std::uint64_t block_offset = 0;  // in the heap's address space
        std::uint64_t size = 0;
    };

    explicit FractalHeap(Storage& storage) : storage_(&storage) {}
    std::expected<std::vector<unsigned char>, Failure> managed(std::span<const unsigned char> id);
    std::expected<DirectAt, Failure> locate(std::uint64_t offset);
    std::expected<const Indirect*, Failure> indirect(std::uint64_t address, std::uint64_t block_offset, unsigned rows);
    std::expected<void, Failure> check_direct(const DirectAt& block);
    std::uint64_t at() const { return storage_->byte_of(address_); }

    Storage* storage_;
    Sizes sizes_;
    std::uint64_t address_ = 0;
    std::uint16_t id_length_ = 0;
    bool checksummed_ = false;             // direct blocks end their prefix with a checksum
    std::uint64_t most_managed_ = 0;       // bytes of the largest managed object
    unsigned width_ = 0;                   // blocks in a row of the doubling table
    std::uint64_t start_size_ = 0;         // bytes of a block in the first two rows
    std::uint64_t most_direct_size_ = 0;   // bytes of the largest direct block
    unsigned heap_bits_ = 0;               // bits of an offset in the heap
    unsigned direct_rows_ = 0;             // rows of direct blocks an indirect block can have
    std::uint64_t root_ = 0;
    unsigned root_rows_ = 0;               // 0: the root is a direct block
    unsigned offset_bytes_ = 0;            // a block offset's and a managed ID's offset's width
    unsigned length_bytes_ = 0;            // a managed ID's length's width
    std::unordered_map<std::uint64_t, Indirect> indirect_blocks_;
    std::unordered_map<std::uint64_t, std::uint64_t> direct_blocks_;  // checked: address -> block offset
};

}  // namespace difrak::hdf5
