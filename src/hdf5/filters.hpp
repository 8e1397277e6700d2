#pragma once
// The filter pipeline message and the filters this reader undoes: deflate (1, zlib-wrapped),
// shuffle (2) and Fletcher-32 (3). The writer applied the filters in the message's order; a
// chunk's filter mask has bit i set where it skipped filter i. Reading undoes them in reverse.
//
// Version 1: version, count, 6 reserved bytes, then per filter: id (2), name length (2), flags (2),
// count of 4-byte client values (2), the name padded to 8 bytes, the values, 4 bytes of padding
// after an odd count. Version 2 drops the reserved bytes, the name of filters under 256 and the
// paddings.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "hdf5/failure.hpp"

namespace difrak::hdf5 {

struct Filter {
    std::uint16_t id = 0;
    bool optional = false;
    std::vector<std::uint32_t> client;  // the client values (at most the first 8)
};

struct FilterPipeline {
    std::vector<Filter> filters;  // in the order they were applied
};

std::expected<FilterPipeline, Failure> parse_filters(std::span<const unsigned char> body, std::uint64_t at);

// Undoes the pipeline on one chunk: `stored` as the file holds it, `mask` its skipped filters.
// The result must come out exactly `size` bytes long (the chunk's elements) and is written to
// `out` (which has that size). `at` is the chunk's byte, for failure texts. Never produces more
// than `size` bytes (plus a Fletcher-32 checksum's 4).
class Unfilter {
public:
    std::expected<void, Failure> run(const FilterPipeline& pipeline, std::uint32_t mask, std::uint32_t element_size,
                                     std::span<const unsigned char> stored, std::span<unsigned char> out,
                                     std::uint64_t at);

private:
    std::vector<unsigned char> a_, b_;  // buffers between filters, kept from chunk to chunk
};

// The Fletcher-32 checksum the HDF5 writer appends: over 16-bit big-endian words, an odd last
// byte as the high byte of a word.
std::uint32_t fletcher32(std::span<const unsigned char> bytes);

}  // namespace difrak::hdf5
