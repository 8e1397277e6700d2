#pragma once
// The readers of difrak_scans, one per format, each in its own file of this folder. Each takes
// the whole input, positioned at its start, and returns every scan it holds or the reason it
// cannot. None throws.

#include "base/byte_source.hpp"
#include "model/scan_error.hpp"

namespace difrak::scans {

ScanResult read_xy(ByteSource source);          // columns.cpp: two or three columns
ScanResult read_xye(ByteSource source);         // columns.cpp: three columns
ScanResult read_csv(ByteSource source);         // columns.cpp: comma-separated columns
ScanResult read_gsas(ByteSource source);        // gsas.cpp
ScanResult read_bruker_raw(ByteSource source);  // bruker_raw.cpp
ScanResult read_xrdml(ByteSource source);       // xrdml.cpp
ScanResult read_rasx(ByteSource source);        // rasx.cpp
ScanResult read_brml(ByteSource source);        // brml.cpp
ScanResult read_uxd(ByteSource source);         // uxd.cpp
ScanResult read_ras(ByteSource source);         // ras.cpp
ScanResult read_stoe_raw(ByteSource source);    // stoe_raw.cpp
ScanResult read_chi(ByteSource source);         // chi.cpp

}  // namespace difrak::scans
