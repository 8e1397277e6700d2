#pragma once

#include "../lib/byte_source.hpp"
#include "../lib/read.hpp"

namespace difrak {

ReadResult parse_gsas_raw(ByteSource source);

}  // namespace difrak
