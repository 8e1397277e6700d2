#pragma once
// The one interface every reader gets its bytes through: a file, a block of memory, an archive
// entry being inflated. Failures are IoError values.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "io_error.hpp"

namespace difrak {

class ByteInput {
public:
    virtual ~ByteInput() = default;

    // One read request: up to n bytes, fewer at the end, 0 only at the end of the input.
    virtual std::expected<std::size_t, IoError> read(char* destination, std::size_t n) = 0;
    // Sets the absolute position, for inputs with random access (files, memory); a stream
    // returns an error.
    virtual std::expected<void, IoError> seek(std::uint64_t position);
    // Total length of the input in bytes, where it is known; an error otherwise.
    virtual std::expected<std::uint64_t, IoError> size() const;
    // For input already in memory: the bytes from the current position on, to be read in place
    // (reading them so does not move the position). Nothing for any other input.
    virtual std::optional<std::span<const char>> remaining_memory() const { return std::nullopt; }
};

// Reads until n bytes have come or the input ends; returns how many came.
std::expected<std::size_t, IoError> read_full(ByteInput& input, char* destination, std::size_t n);

// The same from the absolute position `offset`, for inputs that can seek.
std::expected<std::size_t, IoError> read_at(ByteInput& input, std::uint64_t offset,
                                            char* destination, std::size_t n);

}  // namespace difrak
