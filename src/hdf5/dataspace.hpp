#pragma once
// The dataspace message: how many elements, in what shape.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"

namespace difrak::hdf5 {

struct Dataspace {
    bool null = false;                // no elements at all
    std::vector<std::uint64_t> dims;  // empty for a scalar (one element)
    // The maximum sizes where the message gives them (all bits set: unlimited), else empty.
    std::vector<std::uint64_t> max_dims;
    // Elements in all, or nothing when the count overflows 64 bits.
    std::optional<std::uint64_t> count() const;
};

struct ParsedSpace {
    Dataspace space;
    std::size_t used = 0;
};
std::expected<ParsedSpace, Failure> parse_dataspace(std::span<const unsigned char> bytes, Sizes sizes, std::uint64_t at);

}  // namespace difrak::hdf5
