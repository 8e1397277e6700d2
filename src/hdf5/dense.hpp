#pragma once
// Dense storage of an object's links or attributes: each link or attribute message kept as an
// object of a fractal heap, found through a version 2 B-tree over the hashes of their names.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"
#include "hdf5/storage.hpp"

namespace difrak::hdf5 {

// The bytes of every message the name index at `name_index_address` lists, each read from the
// fractal heap whose header is at `heap_address` (managed and tiny objects; huge objects and
// heaps with filters are refused as unsupported). At most `limit` messages.
std::expected<std::vector<std::vector<unsigned char>>, Failure> dense_messages(Storage& storage, Sizes sizes,
                                                                              std::uint64_t heap_address,
                                                                              std::uint64_t name_index_address,
                                                                              std::size_t limit);

}  // namespace difrak::hdf5
