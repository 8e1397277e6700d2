// The XML pull reader on its own: every event, every attribute of every tag unescaped, every
// text decoded. The first byte sets the size of the reads, so that constructs get cut at every
// place a buffer boundary can fall; from 128 up the input is read in place from memory. Traps
// when an invariant of the reader does not hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/byte_source.hpp"
#include "xml/attributes.hpp"
#include "xml/reader.hpp"
#include "xml/unescape.hpp"

namespace {

// A stream that hands out at most `piece` bytes per read.
class PieceInput final : public difrak::ByteInput {
public:
    PieceInput(const char* data, std::size_t size, std::size_t piece)
        : data_(data), size_(size), piece_(piece) {}

    std::expected<std::size_t, difrak::IoError> read(char* destination, std::size_t n) override {
        const std::size_t count = std::min({n, piece_, size_ - pos_});
        if (count != 0) std::memcpy(destination, data_ + pos_, count);
        pos_ += count;
        return count;
    }

private:
    const char* data_;
    std::size_t size_;
    std::size_t piece_;
    std::size_t pos_ = 0;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace difrak::xml;
    if (size == 0) return 0;
    const char* const bytes = reinterpret_cast<const char*>(data) + 1;
    PieceInput pieces(bytes, size - 1, std::size_t{data[0]} + 1);
    auto memory = difrak::ByteSource::memory(std::span(bytes, size - 1));
    Reader reader(data[0] < 128 ? static_cast<difrak::ByteInput&>(pieces) : memory);
    std::string buffer, scratch;
    for (;;) {
        buffer.clear();
        auto event = reader.read_event(buffer);
        if (!event) {
            if (event.error().text().empty()) __builtin_trap();
            if (event.error().position() > size) __builtin_trap();
            break;
        }
        const std::string_view content = event->content;
        switch (event->kind) {
            case EventKind::Eof: return 0;
            case EventKind::Text:
                if (content.empty() || is_space(content.front()) || is_space(content.back()))
                    __builtin_trap();
                if (auto text = decode_utf8(content); !text && text.error().text().empty())
                    __builtin_trap();
                break;
            case EventKind::Start:
            case EventKind::Empty: {
                (void)local_name(tag_name(content));
                Attributes attributes(content);
                while (auto attribute = attributes.next()) {
                    if (!*attribute) {
                        if ((*attribute).error().position() > content.size()) __builtin_trap();
                        continue;
                    }
                    auto value = unescape((*attribute)->value, scratch);
                    if (!value && value.error().text().empty()) __builtin_trap();
                }
                break;
            }
            default: break;
        }
    }
    return 0;
}
