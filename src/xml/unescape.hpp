#pragma once
// Turning the bytes of an event into text: UTF-8 decoding of text events (nothing is replaced)
// and unescaping of attribute values (the five predefined entities and character references).
//
//   unescape("2&#84;heta")        -> "2Theta"
//   unescape("a &lt; b &amp; c")  -> "a < b & c"
//   unescape("&deg;")             -> at 1..4: unrecognized entity `deg`

#include <expected>
#include <string>
#include <string_view>

#include "xml/errors.hpp"

namespace difrak::xml {

// The bytes as text, unchanged, when they are well-formed UTF-8.
std::expected<std::string_view, Error> decode_utf8(std::string_view bytes);

// Checks that the value is UTF-8, then replaces &lt; &gt; &amp; &apos; &quot;, &#digits; and
// &#xhexdigits; by the characters they stand for. A value without "&" is returned as it is;
// otherwise the result is built in `scratch` and the view points there.
std::expected<std::string_view, Error> unescape(std::string_view raw, std::string& scratch);

}  // namespace difrak::xml
