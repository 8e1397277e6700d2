#pragma once
// Stored elements turned into what a reader wants: numbers as double, strings as texts.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "hdf5/datatype.hpp"
#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"
#include "hdf5/global_heap.hpp"
#include "hdf5/storage.hpp"

namespace difrak::hdf5 {

// Whether elements of `type` are numbers `to_doubles` reads (integers, floating point, and
// enumerations over integers, such as the booleans h5py writes).
bool is_number(const Datatype& type);
// `count` elements of `type` from `stored` (count × type.size bytes) as double.
std::expected<std::vector<double>, Failure> to_doubles(const Datatype& type, std::span<const unsigned char> stored,
                                                       std::uint64_t count);

// Whether elements of `type` are strings (fixed-size or variable-length).
bool is_string(const Datatype& type);
// `count` strings of `type` from `stored`; variable-length ones are read from the global heap.
// Fixed-size ones end at their first NUL, and lose trailing spaces where they are space-padded.
// `heaps` keeps the collections read (a File's `heaps()`); without it each call reads its own.
std::expected<std::vector<std::string>, Failure> to_texts(Storage& storage, Sizes sizes, const Datatype& type,
                                                          std::span<const unsigned char> stored, std::uint64_t count,
                                                          GlobalHeaps* heaps = nullptr);

}  // namespace difrak::hdf5
