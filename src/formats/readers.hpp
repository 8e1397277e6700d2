#pragma once
// The readers of difrak_scans and their content checks, one pair per format, each in its format's
// folder. A reader takes the whole input, positioned at its start, and returns every scan it holds
// or the reason it cannot; a check answers whether a head is its format's. None throws.

#include "base/byte_source.hpp"
#include "formats/kit/head.hpp"
#include "model/scan_error.hpp"

namespace difrak::scans {

ScanResult read_stoe_raw(ByteSource source);    // stoe_raw/scans.cpp
ScanResult read_bruker_raw(ByteSource source);  // bruker_raw/scans.cpp
ScanResult read_philips_rd(ByteSource source);  // philips_rd/scans.cpp
ScanResult read_brml(ByteSource source);        // brml/scans.cpp
ScanResult read_rasx(ByteSource source);        // rasx/scans.cpp
ScanResult read_nexus(ByteSource source);       // nexus/scans.cpp
ScanResult read_xrdml(ByteSource source);       // xrdml/scans.cpp
ScanResult read_ras(ByteSource source);         // ras/scans.cpp
ScanResult read_rigaku_dat(ByteSource source);  // rigaku_dat/scans.cpp
ScanResult read_philips_udf(ByteSource source); // philips_udf/scans.cpp
ScanResult read_uxd(ByteSource source);         // uxd/scans.cpp
ScanResult read_cpi(ByteSource source);         // cpi/scans.cpp
ScanResult read_gsas(ByteSource source);        // gsas/scans.cpp
ScanResult read_pdcif(ByteSource source);       // pdcif/scans.cpp
ScanResult read_jade_mdi(ByteSource source);    // jade_mdi/scans.cpp
ScanResult read_chi(ByteSource source);         // chi/scans.cpp
ScanResult read_dbws(ByteSource source);        // dbws/scans.cpp
ScanResult read_xfit_xdd(ByteSource source);    // xfit_xdd/scans.cpp
ScanResult read_fullprof(ByteSource source);    // fullprof/scans.cpp
ScanResult read_csv(ByteSource source);         // columns/scans.cpp: comma-separated columns
ScanResult read_xye(ByteSource source);         // columns/scans.cpp: three columns
ScanResult read_xy(ByteSource source);          // columns/scans.cpp: two or three columns

Claim claims_stoe_raw(const Head& head);
Claim claims_bruker_raw(const Head& head);
Claim claims_philips_rd(const Head& head);
Claim claims_brml(const Head& head);
Claim claims_rasx(const Head& head);
Claim claims_nexus(const Head& head);
Claim claims_xrdml(const Head& head);
Claim claims_ras(const Head& head);
Claim claims_rigaku_dat(const Head& head);
Claim claims_philips_udf(const Head& head);
Claim claims_uxd(const Head& head);
Claim claims_cpi(const Head& head);
Claim claims_gsas(const Head& head);
Claim claims_pdcif(const Head& head);
Claim claims_jade_mdi(const Head& head);
Claim claims_chi(const Head& head);
Claim claims_dbws(const Head& head);
Claim claims_xfit_xdd(const Head& head);
Claim claims_fullprof(const Head& head);
Claim claims_csv(const Head& head);   // columns/scans_detect.cpp
Claim claims_xye(const Head& head);
Claim claims_xy(const Head& head);

}  // namespace difrak::scans
