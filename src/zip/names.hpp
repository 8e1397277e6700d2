#pragma once
// Entry names: the bytes of a central directory header turned into UTF-8 text. Names flagged as
// UTF-8 are decoded with append_utf8_lossy (base/utf8.hpp); the others are code page 437.

#include <string>
#include <string_view>

namespace difrak::zip {

// Code page 437: bytes below 0x80 stand for themselves, the others for the characters of the
// IBM PC character set (0x80 is Ç, 0xE1 is ß, 0xFF is U+00A0).
std::string decode_cp437(std::string_view bytes);

}  // namespace difrak::zip
