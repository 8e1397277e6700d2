#include "rasx.hpp"

namespace difrak {

// Placeholder until this reader is written.
ReadResult parse_rasx(ByteSource source) {
    (void)source;
    return std::unexpected(ReadError::parse("rasx reader is not available yet"));
}

}  // namespace difrak
