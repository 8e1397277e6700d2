#pragma once
// XRDML: an XML document with the scan's 2-theta range and its intensities.

#include "base/byte_source.hpp"
#include "model/read_error.hpp"

namespace difrak {

// Reads the first scan of the document in `source` that has a 2-theta start, end and intensities
// (or counts), with x spread evenly over that range. Fails with a Parse error for broken XML, a
// missing or invalid 2-theta range, text that is not UTF-8, or no intensities.
ReadResult parse_xrdml(ByteSource source);

}  // namespace difrak
