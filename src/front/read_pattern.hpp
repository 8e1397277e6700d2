#pragma once
// The two entry points, read and read_reader, are declared with the library's public interface
// in <difrak/difrak.hpp>. They pick a reader from the lower-cased extension of a file name:
//   xy, xye -> parse_xy    csv -> parse_csv    xrdml -> parse_xrdml    rasx -> parse_rasx
//   raw     -> parse_bruker_raw when a zero byte is among the first 1024 bytes, else parse_gsas_raw
// Any other extension, or none, is UnknownFormat; no byte is read for it.

#include <expected>
#include <string>
#include <string_view>

#include <difrak/difrak.hpp>

namespace difrak {

// The last path component of a name, ignoring a trailing separator and "." components; empty
// when there is none (empty text, a root, or a name ending in "..").
std::string_view file_name_of(std::string_view path);

// The lower-cased extension of a hint's file name; empty when it has none.
std::string extension_of(std::string_view hint);

}  // namespace difrak
