#include "xrdml.hpp"

namespace difrak {

// Placeholder until this reader is written.
ReadResult parse_xrdml(ByteSource source) {
    (void)source;
    return std::unexpected(ReadError::parse("xrdml reader is not available yet"));
}

}  // namespace difrak
