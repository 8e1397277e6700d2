#pragma once
// A dataset's stored elements: its layout (compact, contiguous or chunked, with every chunk index
// of layout versions 1 to 5), its filters undone (deflate, shuffle, Fletcher-32), unallocated
// storage filled with the fill value. The bytes come out as the file stores one element (its
// size and byte order), every element in row-major order.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "hdf5/dataspace.hpp"
#include "hdf5/datatype.hpp"
#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"
#include "hdf5/object_header.hpp"
#include "hdf5/storage.hpp"

namespace difrak::hdf5 {

struct DataShape {
    std::vector<std::uint64_t> dims;  // the dataspace's current dimensions; empty for a scalar
    // The dataspace's maximum dimensions (all bits set where unlimited), or empty where they are
    // the current ones. Arrays of chunks are numbered over them.
    std::vector<std::uint64_t> max_dims;
    std::uint32_t element_size = 0;   // bytes of one element as stored
};

// The shape of a dataset of `space` and `type` (a null dataspace: no element at all).
DataShape data_shape(const Dataspace& space, const Datatype& type);

// The elements of the dataset whose header is `header`. Fails, with nothing read, when they
// would take more than `most_bytes`; refuses what this reader does not read (virtual datasets,
// external files, filters other than those above) with a text that names it.
std::expected<std::vector<unsigned char>, Failure> read_data(Storage& storage, Sizes sizes, const ObjectHeader& header,
                                                             const DataShape& shape, std::uint64_t most_bytes);

}  // namespace difrak::hdf5
