#pragma once
// Text a header states, as UTF-8: the bytes themselves when they are UTF-8, else read as
// Windows-1252, in which the Windows programs that write these formats store western text.
//
//   "Müller" (UTF-8) -> "Müller"      "M\xFCller" -> "Müller"

#include <string>
#include <string_view>

#include "base/windows_1252.hpp"
#include "base/utf8.hpp"
#include "base/text.hpp"

namespace difrak::scans {

inline std::string header_text(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string text;
    append_windows_1252(text, bytes);
    return text;
}

}  // namespace difrak::scans
