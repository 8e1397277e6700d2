#pragma once
// Cuts a byte source into lines. A line ends at a line feed, which is removed together with one
// carriage return directly before it; a last line without a line feed ends at the end of the
// input. A UTF-8 byte-order mark at byte 0 is skipped once. Every line must be valid UTF-8.
//
// A file or a ByteStream is read through a buffer of 8192 bytes that grows only for a longer
// line; a memory source is read where it lies.
//
//   "a\r\nb\n"  -> "a", "b"        "a\n\n" -> "a", ""        "1 2\r3 4\n" -> "1 2\r3 4"

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "../base/byte_source.hpp"
#include "../base/io_error.hpp"

namespace difrak {

// A forward-only stream of bytes that is not a ByteSource, such as an archive entry being
// decompressed.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // One read request: up to n bytes, 0 at the end.
    virtual std::expected<std::size_t, IoError> read(char* destination, std::size_t n) = 0;
};

class LineReader {
public:
    static constexpr std::size_t kBufferSize = 8192;

    explicit LineReader(ByteSource source);
    // Reads from a stream the caller keeps alive for the reader's lifetime.
    explicit LineReader(ByteStream& stream);

    // The next line, or nullopt at the end of the input. The view stays valid until the next
    // call. A line that is not valid UTF-8 gives IoError::invalid_utf8().
    std::expected<std::optional<std::string_view>, IoError> next();
    // The same line as bytes, unchecked: for formats whose header text may be in a legacy
    // encoding. The caller checks or converts whatever text it keeps.
    std::expected<std::optional<std::string_view>, IoError> next_bytes();

private:
    std::expected<void, IoError> fill();
    std::expected<void, IoError> skip_byte_order_mark();

    std::optional<ByteSource> source_;  // set unless reading from stream_
    ByteStream* stream_ = nullptr;
    std::optional<std::span<const char>> memory_;  // set for a memory source
    std::vector<char> buffer_;
    std::size_t begin_ = 0;    // start of the unread bytes
    std::size_t end_ = 0;      // end of the bytes read so far
    std::size_t scanned_ = 0;  // bytes after begin_ known to hold no line feed
    bool eof_ = false;
    bool started_ = false;
};

}  // namespace difrak
