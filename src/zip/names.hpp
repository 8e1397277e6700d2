#pragma once
// Entry names: the bytes of a central directory header turned into UTF-8 text.

#include <string>
#include <string_view>

namespace difrak::zip {

// Code page 437: bytes below 0x80 stand for themselves, the others for the characters of the
// IBM PC character set (0x80 is Ç, 0xE1 is ß, 0xFF is U+00A0).
std::string decode_cp437(std::string_view bytes);

// UTF-8 with every ill-formed sequence replaced by U+FFFD: one replacement for each maximal
// run that starts like a valid sequence but breaks off, and one for each other bad byte.
//   "a\xFF b"  -> "a\uFFFD b"       "\xE2\x82" (cut short) -> "\uFFFD"
std::string decode_utf8_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);

}  // namespace difrak::zip
