#include "line_reader.hpp"

#include <cstring>

#include "text.hpp"

namespace difrak {

LineReader::LineReader(ByteSource source) : source_(std::move(source)) {
    memory_ = source_->remaining_memory();
    if (!memory_) buffer_.resize(kBufferSize);
}

LineReader::LineReader(ByteStream& stream) : stream_(&stream) { buffer_.resize(kBufferSize); }

// Reads more bytes behind the unread ones, moving them to the front or growing the buffer first.
std::expected<void, IoError> LineReader::fill() {
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    char* const free_space = buffer_.data() + end_;
    const std::size_t free_size = buffer_.size() - end_;
    auto got =
        stream_ ? stream_->read(free_space, free_size) : source_->read(free_space, free_size);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) eof_ = true;
    end_ += *got;
    return {};
}

std::expected<void, IoError> LineReader::skip_byte_order_mark() {
    static constexpr char kMark[] = "\xEF\xBB\xBF";
    if (memory_) {
        if (memory_->size() >= 3 && std::memcmp(memory_->data(), kMark, 3) == 0)
            *memory_ = memory_->subspan(3);
        return {};
    }
    while (end_ - begin_ < 3 && !eof_) {
        if (auto filled = fill(); !filled) return filled;
    }
    if (end_ - begin_ >= 3 && std::memcmp(buffer_.data() + begin_, kMark, 3) == 0) begin_ += 3;
    return {};
}

std::expected<std::optional<std::string_view>, IoError> LineReader::next() {
    auto line = next_bytes();
    if (line && *line && !is_valid_utf8(**line)) return std::unexpected(IoError::invalid_utf8());
    return line;
}

std::expected<std::optional<std::string_view>, IoError> LineReader::next_bytes() {
    if (!started_) {
        started_ = true;
        if (auto skipped = skip_byte_order_mark(); !skipped) return std::unexpected(skipped.error());
    }

    const char* start;
    std::size_t length;
    bool ended_by_feed;
    if (memory_) {
        if (memory_->empty()) return std::nullopt;
        start = memory_->data();
        const void* feed = std::memchr(start, '\n', memory_->size());
        ended_by_feed = feed != nullptr;
        length = ended_by_feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - start)
                               : memory_->size();
        *memory_ = memory_->subspan(length + (ended_by_feed ? 1 : 0));
    } else {
        const void* feed = nullptr;
        for (;;) {
            feed = std::memchr(buffer_.data() + begin_ + scanned_, '\n', end_ - begin_ - scanned_);
            if (feed != nullptr || eof_) break;
            scanned_ = end_ - begin_;
            if (auto filled = fill(); !filled) return std::unexpected(filled.error());
        }
        if (feed == nullptr && begin_ == end_) return std::nullopt;
        start = buffer_.data() + begin_;
        ended_by_feed = feed != nullptr;
        length = ended_by_feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - start)
                               : end_ - begin_;
        begin_ += length + (ended_by_feed ? 1 : 0);
        scanned_ = 0;
    }

    if (ended_by_feed && length > 0 && start[length - 1] == '\r') --length;
    return std::string_view(start, length);
}

}  // namespace difrak
