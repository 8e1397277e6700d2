#pragma once

#include "../base/byte_source.hpp"
#include "../lib/read.hpp"

namespace difrak {

ReadResult parse_xrdml(ByteSource source);

}  // namespace difrak
