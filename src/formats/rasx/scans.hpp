#pragma once
// The rasx reading with the number of threads chosen by the caller (read_rasx uses the cores,
// at most eight): an archive that inflates to less than a megabyte is read on one thread
// whatever the number. Every reading and every failure is the same on any number of threads.

#include "base/byte_source.hpp"
#include "model/scan_error.hpp"

namespace difrak::scans {

ScanResult read_rasx_on(ByteSource source, unsigned threads);

}  // namespace difrak::scans
