/*
 * Checks UTF-8 and expands XML entity and character references. decode_utf8 returns its input
 * unchanged or the first fault that find_invalid_utf8 reports. unescape checks first and returns
 * `raw` itself when it holds no '&'; otherwise it rebuilds the text in the caller's `scratch`, so
 * its result lives as long as whichever of the two it views. Character references are parsed by
 * parse_char_ref, and append_utf8 writes the resulting code point into scratch.
 */
#include "xml/unescape.hpp"

#include <cstdint>
#include <utility>

#include "base/utf8.hpp"

namespace difrak::xml {
namespace {

// The character for a character reference body (the text between "&#" and ";") whose "&" is at
// `amp`, or its error.
std::expected<char32_t, Error> parse_char_ref(std::string_view body, std::size_t amp) {
    // Only a lowercase 'x' selects hexadecimal, so "#X41" fails at 'X' as an invalid digit.
    unsigned base = 10;
    if (!body.empty() && body.front() == 'x') {
        base = 16;
        body.remove_prefix(1);
    }
    if (!body.empty() && (body.front() == '+' || body.front() == '-'))
        return std::unexpected(Error::unexpected_sign(amp));
    if (body.empty()) return std::unexpected(Error::empty_number(amp));
    std::uint64_t value = 0;
    // Digits are taken in order, so whichever fault comes first is the one reported.
    for (const char c : body) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return std::unexpected(Error::invalid_digit(amp));
        // The check after each digit keeps value within 32 bits before the next multiply, so the
        // uint64 never wraps. Example: "x41" gives 4, then 4 * 16 + 1 = 65.
        value = value * base + digit;
        if (value > 0xFFFFFFFFu)
            return std::unexpected(Error::number_too_large(amp));
    }
    const auto code = static_cast<std::uint32_t>(value);
    // Zero is reported as an illegal character; the surrogates D800 to DFFF and anything above
    // 10FFFF are not Unicode scalar values.
    if (code == 0) return std::unexpected(Error::illegal_character(amp, code));
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return std::unexpected(Error::invalid_codepoint(amp, code));
    return static_cast<char32_t>(code);
}

}  // namespace

std::expected<std::string_view, Error> decode_utf8(std::string_view bytes) {
    if (const auto fault = find_invalid_utf8(bytes)) return std::unexpected(Error::utf8(*fault));
    return bytes;
}

std::expected<std::string_view, Error> unescape(std::string_view raw, std::string& scratch) {
    if (auto decoded = decode_utf8(raw); !decoded) return std::unexpected(std::move(decoded.error()));
    std::size_t amp = raw.find('&');
    // Nothing to expand: the view of `raw` is returned and scratch is left untouched.
    if (amp == std::string_view::npos) return raw;

    scratch.clear();
    std::size_t copied = 0;  // raw[0, copied) is already in scratch
    while (amp != std::string_view::npos) {
        // The entity ends at the first ";"; another "&" or the end before it leaves it open.
        const std::size_t stop = raw.find_first_of("&;", amp + 1);
        if (stop == std::string_view::npos || raw[stop] != ';') {
            return std::unexpected(Error::unterminated_entity(amp, raw.size()));
        }
        // Example "a&lt;b": "a" is copied, "lt" adds '<', copied becomes 5, and the tail "b" is
        // appended after the loop, giving "a<b".
        scratch.append(raw.substr(copied, amp - copied));
        const std::string_view name = raw.substr(amp + 1, stop - amp - 1);
        if (name == "lt") scratch.push_back('<');
        else if (name == "gt") scratch.push_back('>');
        else if (name == "amp") scratch.push_back('&');
        else if (name == "apos") scratch.push_back('\'');
        else if (name == "quot") scratch.push_back('"');
        else if (!name.empty() && name.front() == '#') {
            auto c = parse_char_ref(name.substr(1), amp);
            if (!c) return std::unexpected(std::move(c.error()));
            append_utf8(scratch, *c);
        } else {
            // The positions given are those of the name's first byte and of its ';'.
            return std::unexpected(Error::unrecognized_entity(amp + 1, stop, name));
        }
        copied = stop + 1;
        amp = raw.find('&', copied);
    }
    scratch.append(raw.substr(copied));
    return std::string_view(scratch);
}

}  // namespace difrak::xml
