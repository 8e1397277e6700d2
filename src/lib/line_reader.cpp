#include "line_reader.hpp"

#include <cstring>

#include "../base/utf8.hpp"

namespace difrak {

LineReader::LineReader(ByteInput& input) : input_(input) {
    if (const auto memory = input.remaining_memory()) {
        begin_ = memory->data();
        end_ = begin_ + memory->size();
        eof_ = true;
    } else {
        buffer_.resize(kBufferSize);
        begin_ = end_ = buffer_.data();
    }
}

LineReader::LineReader(ByteInput& input, bool check_utf8) : LineReader(input) {
    check_utf8_ = check_utf8;
}

// Reads more bytes behind the unread ones, moving them to the front or growing the buffer first.
std::expected<void, IoError> LineReader::fill() {
    const auto unread = static_cast<std::size_t>(end_ - begin_);
    if (begin_ != buffer_.data()) std::memmove(buffer_.data(), begin_, unread);
    if (unread == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    auto got = input_.read(buffer_.data() + unread, buffer_.size() - unread);
    begin_ = buffer_.data();
    end_ = begin_ + unread;
    if (!got) return std::unexpected(got.error());
    if (*got == 0) eof_ = true;
    end_ += *got;
    return {};
}

std::expected<std::optional<std::string_view>, IoError> LineReader::next() {
    if (!started_) {
        started_ = true;
        while (end_ - begin_ < 3 && !eof_) {
            if (auto filled = fill(); !filled) return std::unexpected(filled.error());
        }
        if (end_ - begin_ >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) begin_ += 3;
    }

    const char* feed = nullptr;
    for (;;) {
        const auto unscanned = static_cast<std::size_t>(end_ - begin_) - scanned_;
        if (unscanned != 0) {
            feed = static_cast<const char*>(std::memchr(begin_ + scanned_, '\n', unscanned));
            if (feed != nullptr) break;
            scanned_ += unscanned;
        }
        if (eof_) break;
        if (auto filled = fill(); !filled) return std::unexpected(filled.error());
    }
    if (feed == nullptr && begin_ == end_) return std::nullopt;

    const char* const start = begin_;
    std::size_t length;
    if (feed != nullptr) {
        length = static_cast<std::size_t>(feed - start);
        begin_ = feed + 1;
        if (length > 0 && start[length - 1] == '\r') --length;
    } else {
        length = static_cast<std::size_t>(end_ - start);
        begin_ = end_;
    }
    scanned_ = 0;
    const std::string_view line(start, length);
    if (check_utf8_ && !is_valid_utf8(line)) return std::unexpected(IoError::invalid_utf8());
    return line;
}

}  // namespace difrak
