#pragma once
// Cuts a byte input into lines. A line ends at a line feed, which is removed together with one
// carriage return directly before it; a last line without a line feed ends at the end of the
// input. A UTF-8 byte-order mark at byte 0 is skipped once. Every line must be valid UTF-8.
//
// Input in memory is read where it lies; any other input through a buffer of 8192 bytes that
// grows only for a longer line.
//
//   "a\r\nb\n"  -> "a", "b"        "a\n\n" -> "a", ""        "1 2\r3 4\n" -> "1 2\r3 4"

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "base/byte_input.hpp"
#include "base/io_error.hpp"

namespace difrak {

class LineReader {
public:
    static constexpr std::size_t kBufferSize = 8192;

    // Reads `input` from its current position; the input must outlive the reader, which moves
    // the position of an input it reads through its buffer and leaves that of one in memory.
    explicit LineReader(ByteInput& input);
    // With `check_utf8` false, lines are handed out whatever their bytes, for formats whose text
    // may be in a legacy single-byte encoding.
    LineReader(ByteInput& input, bool check_utf8);

    // The next line, or nullopt at the end of the input. The view stays valid until the next
    // call. A line that is not valid UTF-8 gives IoError::invalid_utf8().
    std::expected<std::optional<std::string_view>, IoError> next();

private:
    std::expected<void, IoError> fill();
    bool checked(const char* start);

    ByteInput& input_;
    std::vector<char> buffer_;  // empty for input in memory
    // The unread bytes: in buffer_, or in the input's memory, where they all are from the start.
    const char* begin_ = nullptr;
    const char* end_ = nullptr;
    std::size_t scanned_ = 0;  // bytes after begin_ known to hold no line feed
    std::size_t checked_ = 0;  // bytes after begin_, whole lines, known to be valid UTF-8
    bool eof_ = false;         // no more bytes come after end_
    bool started_ = false;
    bool check_utf8_ = true;
};

}  // namespace difrak
