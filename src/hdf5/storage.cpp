/*
 * Opens an input as Storage and serves every read of it through one counting path. `read` and
 * `read_up_to` turn a file address into an input byte by adding the base address, then check that
 * the byte lies inside the input. `read_at` charges the bytes against the read limit before
 * anything is read. It then either views the input's memory in place or reads from the source into
 * a block that owns its bytes.
 */
#include "hdf5/storage.hpp"

#include <algorithm>

namespace difrak::hdf5 {

std::expected<Storage, Failure> Storage::open(ByteSource& source) {
    const auto size = source.size();
    if (!size) return std::unexpected(io_failure(size.error()));
    std::span<const unsigned char> memory;
    // Only a source that exposes its memory is read in place; for any other source `memory` stays
    // empty and every block is read through the source.
    if (const auto in_memory = source.remaining_memory()) {
        // The source may have been read from already: its memory from byte 0 is what we want.
        if (auto at_start = source.seek(0); !at_start) return std::unexpected(io_failure(at_start.error()));
        const auto whole = source.remaining_memory();
        if (whole) memory = {reinterpret_cast<const unsigned char*>(whole->data()), whole->size()};
    }
    return Storage(source, *size, memory);
}

// The limit is 64 times the input's size, with the size capped at 2^40 first so the product cannot
// overflow 64 bits, and 1 MiB at least: a 100-byte input gets 1 MiB, a 1 GiB input 64 GiB.
Storage::Storage(ByteSource& source, std::uint64_t size, std::span<const unsigned char> memory)
    : source_(&source), size_(size), memory_(memory),
      read_limit_(std::max<std::uint64_t>(std::uint64_t{1} << 20, std::min(size, std::uint64_t{1} << 40) * 64)) {}

std::expected<Block, Failure> Storage::read(std::uint64_t address, std::uint64_t n, std::string_view what) {
    const std::uint64_t byte = base_ + address;
    // `byte < base_` catches an address whose sum with the base wrapped around, and `n > size_ -
    // byte` stands in for `byte + n > size_` without overflowing; with size 100, byte 90 and n 20
    // the read fails.
    if (byte < base_ || byte > size_ || n > size_ - byte)
        return std::unexpected(damaged(std::string(what) + " lies past the end of the file", byte));
    return read_at(byte, n);
}

std::expected<Block, Failure> Storage::read_up_to(std::uint64_t address, std::uint64_t n, std::string_view what) {
    const std::uint64_t byte = base_ + address;
    // A byte equal to the size is refused, so the shortened read always returns at least one byte.
    if (byte < base_ || byte >= size_)
        return std::unexpected(damaged(std::string(what) + " lies past the end of the file", byte));
    return read_at(byte, std::min(n, size_ - byte));
}

std::expected<Block, Failure> Storage::read_at(std::uint64_t byte, std::uint64_t n) {
    // Subtracting the smaller of the two keeps the room left at zero rather than wrapping once the
    // reads so far exceed a limit lowered by `set_read_limit`; the bytes are charged before the
    // read, so a read that then fails still counts.
    if (n > read_limit_ - std::min(read_limit_, read_so_far_))
        return std::unexpected(damaged("the file's structures name the same bytes over and over", byte));
    read_so_far_ += n;
    // Only a view is made: the block points into memory the source keeps, so that memory must
    // outlive the block.
    if (!memory_.empty()) return Block::view(memory_.subspan(byte, n));
    std::vector<unsigned char> bytes(n);
    if (auto moved = source_->seek(byte); !moved) return std::unexpected(io_failure(moved.error()));
    std::size_t got = 0;
    // The source may hand back fewer bytes than asked for, so reading repeats until n have
    // arrived; a read of zero bytes means the input ended before its reported size.
    while (got < n) {
        auto read = source_->read(reinterpret_cast<char*>(bytes.data() + got), n - got);
        if (!read) return std::unexpected(io_failure(read.error()));
        if (*read == 0) return std::unexpected(io_failure(IoError::custom("unexpected end of file")));
        got += *read;
    }
    return Block::owned(std::move(bytes));
}

}  // namespace difrak::hdf5
