#pragma once
// What the archive reader reads from: a fixed-size input that can be read at any offset.
// The caller adapts its own file or memory type to it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "error.hpp"

namespace difrak::zip {

class Source {
public:
    virtual ~Source() = default;

    // Total length of the input in bytes.
    virtual std::expected<std::uint64_t, IoFailure> size() = 0;
    // Reads up to n bytes starting at `offset`; fewer only where the input ends.
    virtual std::expected<std::size_t, IoFailure> read_at(std::uint64_t offset, char* destination,
                                                          std::size_t n) = 0;
};

// Reads exactly n bytes at `offset` while reading the archive's structure. A failed read is an
// "i/o error"; an input that ends early is "Unexpected end of {record}".
std::expected<void, ZipError> read_exact(Source& source, std::uint64_t offset, char* destination,
                                         std::size_t n, std::string_view record);

}  // namespace difrak::zip
