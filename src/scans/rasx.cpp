// rasx through difrak's reader, as one scan.

#include "from_pattern.hpp"
#include "parser/rasx.hpp"
#include "readers.hpp"

namespace difrak::scans {

ScanResult read_rasx(ByteSource source) {
    return from_pattern(parse_rasx(std::move(source)), Format::rasx);
}

}  // namespace difrak::scans
