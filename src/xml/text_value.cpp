/*
 * Joins the Text, CData and Reference events of one element into one string, checking UTF-8 and
 * resolving references through unescape. Because pieces arrive trimmed, end_ keeps the input
 * offset just past the last piece or comment, and a later piece starting beyond it is preceded by
 * one space.
 */
#include "xml/text_value.hpp"

#include "xml/unescape.hpp"

namespace difrak::xml {

// end_ is left as it is; separate reads it only once any_ is true again.
void TextValue::clear() {
    value_.clear();
    any_ = false;
    space_ = false;
}

void TextValue::separate(std::uint64_t position) {
    // Example "<name>Si &amp; Ge</name>": "Si" at 6 sets end_ to 8; "&amp;" at 9 > 8 adds a space
    // and sets end_ to 14; "Ge" at 15 > 14 adds another space.
    if (any_ && (space_ || position > end_)) value_ += ' ';
    any_ = true;
    space_ = false;
}

std::expected<void, Error> TextValue::add(const Event& event) {
    switch (event.kind) {
        case EventKind::Text: {
            auto decoded = decode_utf8(event.content);
            if (!decoded) return std::unexpected(decoded.error());
            separate(event.position);
            value_ += *decoded;
            end_ = event.position + event.content.size();
            break;
        }
        case EventKind::CData: {
            auto decoded = decode_utf8(event.content);
            if (!decoded) return std::unexpected(decoded.error());
            separate(event.position);
            value_ += *decoded;
            end_ = event.position + event.content.size() + 12;  // "<![CDATA[" and "]]>"
            break;
        }
        case EventKind::Reference: {
            std::string raw(1, '&');
            // Rebuilt as "&name;" so that unescape can resolve it; raw.size() is then the
            // reference's length in the input.
            raw.append(event.content).push_back(';');
            auto resolved = unescape(raw, scratch_);
            if (!resolved) return std::unexpected(resolved.error());
            separate(event.position);
            value_ += *resolved;
            end_ = event.position + raw.size();
            break;
        }
        case EventKind::Comment:
        case EventKind::PI:
            // Markup between two pieces joins them; white space on either side of it counts.
            if (any_ && event.position > end_) space_ = true;
            // "<!--" plus "-->" is 7 bytes and "<?" plus "?>" is 4, so end_ lands just past the
            // markup: "a<!--c-->b" joins to "ab", and "a <!--c-->b" to "a b".
            end_ = event.position + event.content.size() + (event.kind == EventKind::Comment ? 7 : 4);
            break;
        default: break;
    }
    return {};
}

}  // namespace difrak::xml
