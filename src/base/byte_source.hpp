#pragma once
// A byte source: an open file or a block of memory that is not copied. Readers take it by value
// and own it; a file is closed when its source is destroyed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "byte_input.hpp"
#include "io_error.hpp"

namespace difrak {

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
