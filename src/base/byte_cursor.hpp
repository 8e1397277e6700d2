#pragma once
// Sequential reading of a binary input with its position known: headers taken a few bytes at a
// time, blocks of data in pieces that stay in the cache. An input already in memory is read in
// place; any other is read through one buffer that grows only to the largest piece asked for.
//
//   ByteCursor in(source);                  // source positioned at the input's start
//   auto head = in.take(8);                 // 8 bytes, fewer only where the input ends
//   in.skip(304);                           // moves on; says how many bytes there were

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "base/byte_input.hpp"
#include "base/io_error.hpp"

namespace difrak {

class ByteCursor {
public:
    // Reads `input` from its current position, which counts as position 0. The input must
    // outlive the cursor.
    explicit ByteCursor(ByteInput& input);

    // The next n bytes, fewer only where the input ends, and the position moved past them. The
    // bytes stay valid until the next call.
    std::expected<std::span<const char>, IoError> take(std::size_t n);
    // Moves past the next n bytes; returns how many there were (fewer only where the input ends).
    std::expected<std::uint64_t, IoError> skip(std::uint64_t n);

    // Bytes taken or skipped so far.
    std::uint64_t position() const { return position_; }
    // Bytes left after the position, where the input's size is known.
    std::optional<std::uint64_t> remaining() const;

private:
    ByteInput& input_;
    std::optional<std::span<const char>> memory_;  // the whole input, when it is in memory
    std::optional<std::uint64_t> size_;
    std::uint64_t position_ = 0;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // unread bytes of the buffer: [begin_, end_)
    std::size_t end_ = 0;
};

}  // namespace difrak
