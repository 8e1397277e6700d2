#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace difrak {

std::optional<Utf8Fault> find_invalid_utf8(std::string_view bytes) {
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII fast path, eight bytes at a time.
        while (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i == n) break;
        const unsigned char c = data[i];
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
            return Utf8Fault{i, 1};
        }
        // Each byte is checked as it comes: a wrong byte ends the invalid prefix before it, the
        // end of the input inside a sequence makes it incomplete.
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= n) return Utf8Fault{i, 0};
            const unsigned char b = data[i + k];
            const bool ok = k == 1 ? (b >= low && b <= high) : (b & 0xC0) == 0x80;
            if (!ok) return Utf8Fault{i, k};
        }
        i += length;
    }
    return std::nullopt;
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

void append_utf8_lossy(std::string& out, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto fault = find_invalid_utf8(bytes);
        if (!fault) {
            out.append(bytes);
            return;
        }
        out.append(bytes.substr(0, fault->index));
        out.append("\xEF\xBF\xBD");  // U+FFFD REPLACEMENT CHARACTER
        const std::size_t skipped = fault->length == 0 ? bytes.size() - fault->index : fault->length;
        bytes.remove_prefix(fault->index + skipped);
    }
}

}  // namespace difrak
