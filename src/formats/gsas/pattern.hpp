#pragma once
// GSAS-style text powder data: a "BANK" header line, then intensities.

#include "base/byte_source.hpp"
#include "model/read_error.hpp"

namespace difrak {

// Reads the first bank of the text in `source`: x from the header's start and step (in hundredths),
// y every number up to the next bank line. Fails with a Parse error when there is no bank header
// of seven fields or its start or step is no number.
ReadResult parse_gsas_raw(ByteSource source);

}  // namespace difrak
