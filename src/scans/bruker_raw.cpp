// bruker_raw through difrak's reader, as one scan.

#include "from_pattern.hpp"
#include "parser/bruker_raw.hpp"
#include "readers.hpp"

namespace difrak::scans {

ScanResult read_bruker_raw(ByteSource source) {
    return from_pattern(parse_bruker_raw(std::move(source)), Format::bruker_raw);
}

}  // namespace difrak::scans
