#pragma once
// RASX: a ZIP archive whose profile entry holds the scan as text rows.

#include "base/byte_source.hpp"
#include "model/read_error.hpp"

namespace difrak {

// Reads the profile entry (Data0/Profile0.txt, else the first Profile*.txt) of the archive in
// `source`: the first two numeric fields of each row are x and y. Fails with a Zip error when the
// archive is refused, FileNotFoundInArchive when it holds no profile, and Io when the entry's
// data cannot be read (a bad checksum, broken DEFLATE data, text that is not UTF-8).
ReadResult parse_rasx(ByteSource source);

}  // namespace difrak
