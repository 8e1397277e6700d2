#pragma once
// Windows-1252, the single-byte code page Windows programs write western text in, decoded to
// UTF-8. Every byte is a character: 0x00..0x7F and 0xA0..0xFF are U+0000..U+00FF as in
// Latin-1; 0x80..0x9F are the code page's typographic letters (0x80 -> U+20AC), and its five
// unassigned bytes stay the C1 controls of the same number.
//
//   "M\xFCller" -> "Müller"     "\x80 5" -> "€ 5"     "\x81" -> "\u0081"

#include <string>
#include <string_view>

namespace difrak {

void append_windows_1252(std::string& out, std::string_view bytes);

}  // namespace difrak
