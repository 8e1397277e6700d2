#include "gsas_raw.hpp"

namespace difrak {

// Placeholder until this reader is written.
ReadResult parse_gsas_raw(ByteSource source) {
    (void)source;
    return std::unexpected(ReadError::parse("gsas_raw reader is not available yet"));
}

}  // namespace difrak
