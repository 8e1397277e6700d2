#include "formats/kit/xml_walk.hpp"

#include "base/little_endian.hpp"
#include "base/utf8.hpp"
#include "formats/kit/container_failure.hpp"
#include "xml/unescape.hpp"

namespace difrak::scans {
namespace {

// ASCII with no reference: a value that unescapes to itself and is UTF-8, told without a call.
// Eight bytes at a time: no high bit set, and no byte equal to '&' (a zero byte of the word
// xored with '&' repeated, found exactly: no carry crosses a byte).
bool is_plain(std::string_view value) {
    constexpr std::uint64_t kHigh = 0x8080'8080'8080'8080;
    constexpr std::uint64_t kLow7 = 0x7F7F'7F7F'7F7F'7F7F;
    const char* p = value.data();
    const char* const end = p + value.size();
    for (; end - p >= 8; p += 8) {
        const std::uint64_t word = load_u64(p);
        const std::uint64_t x = word ^ (0x0101'0101'0101'0101 * '&');
        const std::uint64_t ampersands = ~(((x & kLow7) + kLow7) | x | kLow7);
        if (((word & kHigh) | ampersands) != 0) return false;
    }
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80 || *p == '&') return false;
    return true;
}

}  // namespace

std::optional<std::string> XmlAttributes::find(std::string_view name) const {
    for (const auto& [key, value] : list_)
        if (xml::local_name(key) == name) return std::string(value);
    return std::nullopt;
}

std::optional<XmlAttributes::Fault> XmlAttributes::check(std::string_view content, std::size_t name_size) {
    list_.clear();
    if (name_size == content.size()) return std::nullopt;  // a name alone
    unescaped_.clear();
    stored_.clear();
    xml::Attributes walk(content, name_size);
    while (auto next = walk.next()) {
        if (!*next) {
            list_.clear();
            return Fault{next->error(), next->error().position()};
        }
        const std::string_view raw = (*next)->value;
        if (is_plain(raw)) {
            list_.push_back({(*next)->key, raw});
            continue;
        }
        const auto value = xml::unescape(raw, scratch_);
        if (!value) {
            list_.clear();
            const auto at = static_cast<std::size_t>(raw.data() - content.data());
            return Fault{value.error(), at + value.error().position()};
        }
        if (value->data() != raw.data()) {  // unescaped into scratch_: kept in unescaped_
            stored_.push_back({list_.size(), unescaped_.size(), value->size()});
            unescaped_.append(*value);
            list_.push_back({(*next)->key, {}});
        } else {
            list_.push_back({(*next)->key, raw});
        }
    }
    // unescaped_ has stopped growing: its values can be viewed.
    for (const Stored& s : stored_) list_[s.item].value = std::string_view(unescaped_).substr(s.at, s.size);
    return std::nullopt;
}

XmlWalk::XmlWalk(ByteInput& input, Format format, std::string_view entry)
    : reader_(input), format_(format), entry_(entry) {}

ScanError XmlWalk::too_deep(std::uint64_t byte) const { return refused("elements nested too deep", byte); }

ScanError XmlWalk::refused(std::string what, std::uint64_t byte) const {
    Where where = Where::at_byte(byte);
    where.entry = std::string(entry_);
    return ScanError::format(format_, std::move(what), std::move(where));
}

ScanError XmlWalk::broken(const xml::Error& error, std::uint64_t byte) const {
    Where where = Where::at_byte(byte);
    where.entry = std::string(entry_);
    return container_failure(format_, error, std::move(where));
}

ScanError XmlWalk::cut_short(std::uint64_t byte) const {
    std::string what = "the document ends inside <";
    append_utf8_lossy(what, path_.back());  // a name is bytes of the input, whatever they are
    return refused(what + ">", byte);
}

std::optional<ScanError> XmlWalk::add_text(const xml::Event& event) {
    auto added = text_.add(event);
    if (added) return std::nullopt;
    // The error's position counts from the piece's content: after "<![CDATA[" for CDATA.
    const std::uint64_t content_at = event.position + (event.kind == xml::EventKind::CData ? 9 : 0);
    return broken(added.error(), content_at + added.error().position());
}

}  // namespace difrak::scans
