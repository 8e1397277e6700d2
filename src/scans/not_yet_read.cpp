// Formats whose readers are being written: refused with a clear message until then.

#include "readers.hpp"

namespace difrak::scans {

ScanResult read_uxd(ByteSource) { return std::unexpected(ScanError::format(Format::uxd, "not readable yet")); }
ScanResult read_chi(ByteSource) { return std::unexpected(ScanError::format(Format::chi, "not readable yet")); }

}  // namespace difrak::scans
