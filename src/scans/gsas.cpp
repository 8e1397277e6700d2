// gsas through difrak's reader, as one scan.

#include "from_pattern.hpp"
#include "parser/gsas_raw.hpp"
#include "readers.hpp"

namespace difrak::scans {

ScanResult read_gsas(ByteSource source) {
    return from_pattern(parse_gsas_raw(std::move(source)), Format::gsas);
}

}  // namespace difrak::scans
