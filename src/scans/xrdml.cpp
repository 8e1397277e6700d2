// xrdml through difrak's reader, as one scan.

#include "from_pattern.hpp"
#include "parser/xrdml.hpp"
#include "readers.hpp"

namespace difrak::scans {

ScanResult read_xrdml(ByteSource source) {
    return from_pattern(parse_xrdml(std::move(source)), Format::xrdml);
}

}  // namespace difrak::scans
