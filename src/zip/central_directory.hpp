#pragma once
// Reads the central directory: one record per file header, in the order of the headers.

#include <expected>
#include <vector>

#include "../base/byte_input.hpp"
#include "end_records.hpp"
#include "entry_record.hpp"
#include "error.hpp"

namespace difrak::zip {

// Reads `location.entries` headers from the directory at `location`. Every header, with its
// name, extra field and comment, must lie inside the directory's size.
std::expected<std::vector<EntryRecord>, ZipError> read_central_directory(
    ByteInput& input, const DirectoryLocation& location);

}  // namespace difrak::zip
