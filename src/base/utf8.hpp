#pragma once
// UTF-8, checked, encoded and decoded in one place. Well-formed means: no overlong forms, no
// surrogates, nothing past U+10FFFF.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace difrak {

// Where bytes stop being well-formed UTF-8.
struct Utf8Fault {
    std::size_t index;   // first byte of the ill-formed sequence
    std::size_t length;  // bytes of its maximal invalid prefix (1 to 3), or 0 when the bytes end
                         // inside a sequence that was valid so far
};

// The first place where the bytes are not well-formed UTF-8, or nothing. Accepts any bytes.
std::optional<Utf8Fault> find_invalid_utf8(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) { return !find_invalid_utf8(bytes); }

// Appends a code point (at most U+10FFFF, not a surrogate) as UTF-8.
void append_utf8(std::string& out, char32_t c);

// Appends bytes as UTF-8 text, each maximal invalid prefix, and a sequence cut short by the end,
// replaced by one U+FFFD:
//   "a\xFF b" -> "a\uFFFD b"       "\xE2\x82" -> "\uFFFD"       "\xE2\x82z" -> "\uFFFDz"
void append_utf8_lossy(std::string& out, std::string_view bytes);

}  // namespace difrak
