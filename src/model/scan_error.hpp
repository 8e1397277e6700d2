#pragma once
// ScanError, Where and ScanResult are part of the installed interface: declared in
// <difrak/scan_error.hpp>, which needs only the standard library.

#include <difrak/scan_error.hpp>
