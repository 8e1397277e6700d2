#include "bruker_raw.hpp"

namespace difrak {

// Placeholder until this reader is written.
ReadResult parse_bruker_raw(ByteSource source) {
    (void)source;
    return std::unexpected(ReadError::parse("bruker_raw reader is not available yet"));
}

}  // namespace difrak
