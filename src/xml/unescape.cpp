#include "unescape.hpp"

#include <cstdint>
#include <cstring>

namespace difrak::xml {
namespace {

inline unsigned char byte_at(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The character for a character reference body (the text between "&#" and ";"), or its error.
std::expected<char32_t, EscapeError> parse_char_ref(std::string_view body) {
    unsigned base = 10;
    if (!body.empty() && body.front() == 'x') {
        base = 16;
        body.remove_prefix(1);
    }
    if (!body.empty() && (body.front() == '+' || body.front() == '-'))
        return std::unexpected(EscapeError{EscapeError::Kind::UnexpectedSign});
    if (body.empty()) return std::unexpected(EscapeError{EscapeError::Kind::EmptyNumber});
    std::uint64_t value = 0;
    // Digits are taken in order, so whichever fault comes first is the one reported.
    for (const char c : body) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return std::unexpected(EscapeError{EscapeError::Kind::InvalidDigit});
        value = value * base + digit;
        if (value > 0xFFFFFFFFu)
            return std::unexpected(EscapeError{EscapeError::Kind::NumberTooLarge});
    }
    const auto code = static_cast<std::uint32_t>(value);
    if (code == 0) {
        return std::unexpected(EscapeError{EscapeError::Kind::IllegalCharacter, 0, 0, code});
    }
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return std::unexpected(EscapeError{EscapeError::Kind::InvalidCodepoint, 0, 0, code});
    }
    return static_cast<char32_t>(code);
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::optional<Utf8Error> find_utf8_error(std::string_view bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII fast path, eight bytes at a time.
        while (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i == n) break;
        const unsigned char c = byte_at(bytes, i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;   // no overlong forms
            if (c == 0xED) high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;   // no overlong forms
            if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
        } else {
            return Utf8Error{i, 1};
        }
        // Each byte is checked as it comes: a wrong byte ends the invalid prefix before it, the
        // end of the input inside a sequence makes it incomplete.
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= n) return Utf8Error{i, 0};
            const unsigned char b = byte_at(bytes, i + k);
            const bool ok = k == 1 ? (b >= low && b <= high) : is_continuation(b);
            if (!ok) return Utf8Error{i, k};
        }
        i += length;
    }
    return std::nullopt;
}

std::expected<std::string_view, Utf8Error> decode_utf8(std::string_view bytes) {
    if (auto error = find_utf8_error(bytes)) return std::unexpected(*error);
    return bytes;
}

std::expected<std::string_view, UnescapeError> unescape(std::string_view raw, std::string& scratch) {
    if (auto error = find_utf8_error(raw)) return std::unexpected(UnescapeError{*error});
    std::size_t amp = raw.find('&');
    if (amp == std::string_view::npos) return raw;

    scratch.clear();
    std::size_t copied = 0;  // raw[0, copied) is already in scratch
    while (amp != std::string_view::npos) {
        // The entity ends at the first ";"; another "&" or the end before it leaves it open.
        const std::size_t stop = raw.find_first_of("&;", amp + 1);
        if (stop == std::string_view::npos || raw[stop] != ';') {
            return std::unexpected(UnescapeError{
                EscapeError{EscapeError::Kind::UnterminatedEntity, amp, raw.size()}});
        }
        scratch.append(raw.substr(copied, amp - copied));
        const std::string_view name = raw.substr(amp + 1, stop - amp - 1);
        if (name == "lt") scratch.push_back('<');
        else if (name == "gt") scratch.push_back('>');
        else if (name == "amp") scratch.push_back('&');
        else if (name == "apos") scratch.push_back('\'');
        else if (name == "quot") scratch.push_back('"');
        else if (!name.empty() && name.front() == '#') {
            auto c = parse_char_ref(name.substr(1));
            if (!c) return std::unexpected(UnescapeError{c.error()});
            append_utf8(scratch, *c);
        } else {
            return std::unexpected(UnescapeError{EscapeError{
                EscapeError::Kind::UnrecognizedEntity, amp + 1, stop, 0, std::string(name)}});
        }
        copied = stop + 1;
        amp = raw.find('&', copied);
    }
    scratch.append(raw.substr(copied));
    return std::string_view(scratch);
}

}  // namespace difrak::xml
