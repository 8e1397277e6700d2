#pragma once
// difrak's bytes in: IoError, the ByteInput interface every reader reads through, and ByteSource
// (an open file or a block of memory). Needs only the standard library (C++23).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace difrak {

// ---- Bytes in ------------------------------------------------------------------------------

// An I/O failure: an operating-system error number or one of the library's own texts.
class IoError {
public:
    // An operating-system failure; its text is "{description} (os error {errno})".
    static IoError from_os(int error_number);
    // A failure the library or a byte source describes itself.
    static IoError custom(std::string message);

    static IoError invalid_utf8();   // "stream did not contain valid UTF-8"
    static IoError nul_in_path();    // "file name contained an unexpected NUL byte"

    // 0 when the error did not come from the operating system.
    int os_error() const { return os_error_; }
    std::string text() const;

private:
    int os_error_ = 0;
    std::string message_;
};

// The one interface every reader gets its bytes through: a file, a block of memory, an archive
// entry being inflated. Failures are IoError values.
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

// A byte source: an open file or a block of memory that is not copied. Readers take it by value
// and own it; a file is closed when its source is destroyed.
class ByteSource final : public ByteInput {
public:
    // Opens a file read-only (no creation, no truncation).
    static std::expected<ByteSource, IoError> open_file(const std::string& path);
    // A cursor over bytes the caller keeps alive for the source's lifetime; nothing is copied.
    static ByteSource memory(std::span<const char> bytes);

    ByteSource(ByteSource&& other) noexcept;
    ByteSource& operator=(ByteSource&& other) noexcept;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    ~ByteSource();

    std::expected<std::size_t, IoError> read(char* destination, std::size_t n) override;
    // Sets the absolute position; in memory, a position past the end is the end.
    std::expected<void, IoError> seek(std::uint64_t position) override;
    std::expected<std::uint64_t, IoError> size() const override;
    // Up to n bytes from the absolute position `position`, fewer at the end, without moving the
    // position: a file is read with pread. Several threads may call it at once.
    std::expected<std::size_t, IoError> read_from(std::uint64_t position, char* destination,
                                                  std::size_t n) const;
    // For a memory source: the bytes from the current position to the end. Nothing for a file.
    std::optional<std::span<const char>> remaining_memory() const override;

private:
    ByteSource() = default;
    void close();

    int fd_ = -1;
    std::span<const char> memory_;
    std::size_t position_ = 0;  // memory sources only
};

}  // namespace difrak
