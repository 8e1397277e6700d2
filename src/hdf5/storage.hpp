#pragma once
// The input as the HDF5 reader sees it: blocks of bytes at file addresses, each checked to lie
// inside the input before it is read. A file in memory is read in place; any other input is
// read block by block into memory the block owns.
//
// Every structure of the format names others by address, so a damaged file can name the same
// block over and over (a loop of B-tree nodes, a chain of continuation blocks). Reads are
// counted: once they add up to `read_limit` bytes (many times the input's size), every further
// read fails, so that no input makes the reader loop for long.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "base/byte_source.hpp"
#include "hdf5/failure.hpp"

namespace difrak::hdf5 {

// Bytes read from the input: a view of memory the input keeps, or bytes of its own.
class Block {
public:
    Block() = default;
    static Block view(std::span<const unsigned char> bytes) {
        Block block;
        block.bytes_ = bytes;
        return block;
    }
    static Block owned(std::vector<unsigned char> bytes) {
        Block block;
        block.owned_ = std::move(bytes);
        block.bytes_ = block.owned_;
        return block;
    }
    Block(Block&& other) noexcept : owned_(std::move(other.owned_)), bytes_(other.bytes_) { other.bytes_ = {}; }
    Block& operator=(Block&& other) noexcept {
        owned_ = std::move(other.owned_);  // a moved vector keeps its buffer: the view stays right
        bytes_ = other.bytes_;
        other.bytes_ = {};
        return *this;
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    std::span<const unsigned char> bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    // The bytes as a vector of their own: moved out where the block owns them, else copied.
    std::vector<unsigned char> release() && {
        if (!owned_.empty() && owned_.data() == bytes_.data()) {
            bytes_ = {};
            return std::move(owned_);
        }
        return {bytes_.begin(), bytes_.end()};
    }

private:
    std::vector<unsigned char> owned_;
    std::span<const unsigned char> bytes_;
};

class Storage {
public:
    // `source` must outlive the storage; its size must be known (a file or memory).
    static std::expected<Storage, Failure> open(ByteSource& source);

    // The n bytes at file address `address` (counted from the base address). Fails when they
    // reach past the input: "{what} lies past the end of the file (byte N)".
    std::expected<Block, Failure> read(std::uint64_t address, std::uint64_t n, std::string_view what);
    // As `read`, but fewer bytes where the input ends first (never none): for structures whose
    // length is known only once read (an object header's first block, a superblock).
    std::expected<Block, Failure> read_up_to(std::uint64_t address, std::uint64_t n, std::string_view what);

    // The byte of the input where file addresses count from (the superblock's base address).
    void set_base(std::uint64_t base) { base_ = base; }
    std::uint64_t base() const { return base_; }
    // The input's size in bytes.
    std::uint64_t size() const { return size_; }
    // The byte of the input that address `address` names, for failure texts.
    std::uint64_t byte_of(std::uint64_t address) const { return base_ + address; }

    // Bytes all reads together may take (by default 64 times the input, and 1 MiB at least).
    void set_read_limit(std::uint64_t limit) { read_limit_ = limit; }

private:
    Storage(ByteSource& source, std::uint64_t size, std::span<const unsigned char> memory);
    std::expected<Block, Failure> read_at(std::uint64_t byte, std::uint64_t n);

    ByteSource* source_;
    std::uint64_t size_;
    std::span<const unsigned char> memory_;  // the whole input, when it is in memory
    std::uint64_t base_ = 0;
    std::uint64_t read_limit_;
    std::uint64_t read_so_far_ = 0;
};

}  // namespace difrak::hdf5
