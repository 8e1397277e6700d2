#include "base/byte_cursor.hpp"

#include <algorithm>
#include <cstring>

namespace difrak {

namespace {

// Each read from a file asks for at least this much, so that small takes cost no system call
// each and a block of data is read in pieces that stay in the cache.
constexpr std::size_t kReadSize = 128 * 1024;

}  // namespace

ByteCursor::ByteCursor(ByteInput& input) : input_(input), memory_(input.remaining_memory()) {
    if (memory_) {
        size_ = memory_->size();
    } else if (const auto total = input.size()) {
        size_ = *total;
    }
}

std::optional<std::uint64_t> ByteCursor::remaining() const {
    if (!size_) return std::nullopt;
    return *size_ > position_ ? *size_ - position_ : 0;
}

std::expected<std::span<const char>, IoError> ByteCursor::take(std::size_t n) {
    if (memory_) {
        const std::size_t at = static_cast<std::size_t>(position_);
        const std::size_t count = std::min(n, memory_->size() - at);
        position_ += count;
        return memory_->subspan(at, count);
    }
    if (end_ - begin_ < n) {
        // Move what is left to the front, make room for n, and read until n are there or the
        // input ends.
        // (Nothing to move before the first read, when the buffer has no storage yet.)
        if (end_ > begin_) std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        const std::size_t wanted = std::max(n, kReadSize);
        if (buffer_.size() < wanted) buffer_.resize(wanted);
        while (end_ < n) {
            auto got = input_.read(buffer_.data() + end_, buffer_.size() - end_);
            if (!got) return std::unexpected(got.error());
            if (*got == 0) break;
            end_ += *got;
        }
    }
    const std::size_t count = std::min(n, end_ - begin_);
    const std::span<const char> bytes(buffer_.data() + begin_, count);
    begin_ += count;
    position_ += count;
    return bytes;
}

std::expected<std::uint64_t, IoError> ByteCursor::skip(std::uint64_t n) {
    if (memory_) {
        const std::uint64_t count = std::min<std::uint64_t>(n, memory_->size() - position_);
        position_ += count;
        return count;
    }
    std::uint64_t skipped = 0;
    while (skipped < n) {
        const auto piece = std::min<std::uint64_t>(n - skipped, kReadSize);
        auto bytes = take(static_cast<std::size_t>(piece));
        if (!bytes) return std::unexpected(bytes.error());
        skipped += bytes->size();
        if (bytes->size() < piece) break;
    }
    return skipped;
}

}  // namespace difrak
