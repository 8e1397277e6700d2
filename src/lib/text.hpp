#pragma once
// Text rules shared by the text readers: UTF-8 validity, Unicode white space, trim, fields and
// the number syntax. Every function here takes text that is already valid UTF-8 unless it says
// otherwise.

#include <cstddef>
#include <optional>
#include <string_view>

namespace difrak {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF). Accepts any bytes.
bool is_valid_utf8(std::string_view bytes);

// Byte length of the white-space character at p (1 to 3), or 0 when the character at p is not
// white space. White space is the Unicode White_Space set: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000 (not U+FEFF).
std::size_t whitespace_length(const char* p, const char* end);

// Length of the white-space character that ends just before `end`, or 0.
std::size_t whitespace_length_before(const char* begin, const char* end);

// Removes white space from both ends and nothing else.
std::string_view trim(std::string_view text);

// The maximal runs of a text that hold no white space (and, when `commas_separate`, no comma),
// in order. Fields are never empty.
class Fields {
public:
    explicit Fields(std::string_view text, bool commas_separate = false)
        : p_(text.data()), end_(text.data() + text.size()), commas_(commas_separate) {}

    std::optional<std::string_view> next();

private:
    std::size_t separator_length(const char* p) const;

    const char* p_;
    const char* end_;
    bool commas_;
};

// The number syntax: an optional sign, then a decimal number (digits with at most one point and
// at least one digit, optionally an exponent "e"/"E", optional sign, digits) or one of the words
// inf, infinity, nan in any case. The whole text must match. The value is correctly rounded;
// overflow gives a signed infinity and underflow a signed zero.
std::optional<double> parse_number(std::string_view text);

}  // namespace difrak
