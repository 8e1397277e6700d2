#pragma once
// Links of a group: the link message, the link info message, and the attribute info message
// (its twin for attributes), as new-style groups keep them.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"

namespace difrak::hdf5 {

struct Link {
    enum class Type { hard, soft, external, other } type = Type::hard;
    std::string name;
    std::uint64_t address = 0;             // hard: the object's header
    std::string target;                    // soft: the path; external: the object's path in `file`
    std::string file;                      // external: the other file's name
    std::optional<std::uint64_t> order;    // the creation order, where the group tracks it
};

// The link in a link message's body at input byte `at`.
std::expected<Link, Failure> parse_link(std::span<const unsigned char> body, Sizes sizes, std::uint64_t at);

// What a link info or attribute info message says about dense storage.
struct DenseInfo {
    bool creation_order = false;  // creation order is tracked
    std::uint64_t heap = 0;       // the fractal heap (undefined: none, the messages are compact)
    std::uint64_t name_index = 0;  // the version 2 B-tree over names
    bool dense = false;           // the heap's address is defined
};
std::expected<DenseInfo, Failure> parse_link_info(std::span<const unsigned char> body, Sizes sizes, std::uint64_t at);
std::expected<DenseInfo, Failure> parse_attribute_info(std::span<const unsigned char> body, Sizes sizes,
                                                       std::uint64_t at);

}  // namespace difrak::hdf5
