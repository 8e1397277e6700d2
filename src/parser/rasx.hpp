#pragma once

#include "../base/byte_source.hpp"
#include "../lib/read.hpp"

namespace difrak {

ReadResult parse_rasx(ByteSource source);

}  // namespace difrak
