#pragma once
// GSAS-style text powder data: a "BANK" header line, then intensities.

#include "../base/byte_source.hpp"
#include "../lib/read.hpp"

namespace difrak {

ReadResult parse_gsas_raw(ByteSource source);

}  // namespace difrak
