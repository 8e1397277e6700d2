#pragma once
// The checksum the HDF5 format puts after its newer structures (fixed and extensible arrays,
// version 2 B-trees, version 2 object headers, superblocks of version 2 and 3): Bob Jenkins'
// lookup3 hash of the structure's bytes before it, with an initial value of 0, stored as 4
// little-endian bytes.

#include <cstdint>
#include <span>

namespace difrak::hdf5 {

std::uint32_t lookup3(std::span<const unsigned char> bytes);

// Whether the last 4 bytes of `block` are the checksum of the bytes before them.
bool checksum_holds(std::span<const unsigned char> block);

}  // namespace difrak::hdf5
