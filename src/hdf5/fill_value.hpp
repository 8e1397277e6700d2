#pragma once
// The fill value: what a dataset's elements hold where nothing was written (an unallocated
// dataset, a chunk missing from its index).
//
// The fill value message (0x05), versions 1 and 2: version, allocation time, write time, whether
// a value is defined, then (always in version 1, only when defined in version 2) a 4-byte size
// and the value. Version 3: version, flags (bit 5: defined), then the size and value when defined.
// The old message (0x04) is the 4-byte size and the value.

#include <cstdint>
#include <expected>
#include <vector>

#include "hdf5/failure.hpp"
#include "hdf5/object_header.hpp"

namespace difrak::hdf5 {

// The bytes of one element to fill with, or none where the header defines no value (zeros).
// A defined value must have the element's size.
std::expected<std::vector<unsigned char>, Failure> fill_value(const ObjectHeader& header, std::uint32_t element_size);

}  // namespace difrak::hdf5
