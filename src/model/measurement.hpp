#pragma once
// Measurement, Scan, Meta and Format are part of the installed interface: declared in
// <difrak/measurement.hpp>, which needs only the standard library.

#include <difrak/measurement.hpp>
