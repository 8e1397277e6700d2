#pragma once
// Reads the central directory: one record per file header, in the order of the headers.

#include <expected>
#include <vector>

#include "base/byte_input.hpp"
#include "zip/end_records.hpp"
#include "zip/entry_record.hpp"
#include "zip/error.hpp"

namespace difrak::zip {

// Reads `location.entries` headers from the directory at `location`. Every header, with its
// name, extra field and comment, must lie inside the directory's size.
std::expected<std::vector<EntryRecord>, ZipError> read_central_directory(
    ByteInput& input, const DirectoryLocation& location);

}  // namespace difrak::zip
