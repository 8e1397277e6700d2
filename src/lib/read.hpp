#pragma once
// The two entry points. Both pick a reader from the lower-cased extension of a file name:
//   xy, xye -> parse_xy    csv -> parse_csv    xrdml -> parse_xrdml    rasx -> parse_rasx
//   raw     -> parse_bruker_raw when a zero byte is among the first 1024 bytes, else parse_gsas_raw
// Any other extension, or none, is UnknownFormat; no byte is read for it.

#include <expected>
#include <string>
#include <string_view>

#include "../base/byte_source.hpp"
#include "pattern.hpp"
#include "read_error.hpp"

namespace difrak {

// Opens the file at `path` (an open failure is returned first, whatever the extension), then
// reads it as read_reader does with the path's file name as the hint.
ReadResult read(const std::string& path);

// Reads `source`, positioned at its start, with the reader chosen by the extension of `hint`.
// The source is taken over and released before the call returns.
ReadResult read_reader(ByteSource source, std::string_view hint);

// The last path component of a name, ignoring a trailing separator and "." components; empty
// when there is none (empty text, a root, or a name ending in "..").
std::string_view file_name_of(std::string_view path);

// The lower-cased extension of a hint's file name; empty when it has none.
std::string extension_of(std::string_view hint);

}  // namespace difrak
