#pragma once
// Shift-JIS text, as Japanese Windows software writes it (code page 932), turned into UTF-8.

#include <string>
#include <string_view>

namespace difrak {

// The text in UTF-8. Never fails: a byte or sequence that is not Shift-JIS becomes one U+FFFD
// and decoding goes on after it. ASCII bytes stay as they are. Where the C library cannot
// convert from code page 932 at all, every non-ASCII byte becomes U+FFFD.
//
//   "\x8C\x9F\x8F\x6F\x8A\xED|Detector"  ->  "検出器|Detector"
std::string shift_jis_to_utf8(std::string_view bytes);

}  // namespace difrak
