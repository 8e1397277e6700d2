#include "base/line_reader.hpp"

#include <cstring>

#include "base/utf8.hpp"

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
    if (check_utf8_ && !checked(start)) return std::unexpected(IoError::invalid_utf8());
    return line;
}

// Whether the line just taken, from `start` to begin_, is valid UTF-8. Rather than each line on
// its own, every whole line in view is checked at once and remembered: the bytes up to a line
// feed are valid exactly when each line among them is, as a line feed never sits inside a
// UTF-8 sequence.
bool LineReader::checked(const char* start) {
    const auto taken = static_cast<std::size_t>(begin_ - start);
    if (taken <= checked_) {
        checked_ -= taken;
        return true;
    }
    const std::size_t last_feed =
        std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)).rfind('\n');
    if (last_feed == std::string_view::npos) {
        checked_ = 0;
        return is_valid_utf8({start, taken});
    }
    const std::string_view lines(start, taken + last_feed);
    const auto fault = find_invalid_utf8(lines);
    if (!fault) {
        checked_ = lines.size() + 1 - taken;
        return true;
    }
    if (fault->index < taken) return false;
    // Every line before the one with the fault is valid; that one is checked when it comes.
    const std::size_t fault_line = lines.rfind('\n', fault->index);
    checked_ = fault_line == std::string_view::npos || fault_line + 1 < taken ? 0 : fault_line + 1 - taken;
    return true;
}

}  // namespace difrak
