#pragma once
// The attribute message: an attribute's name, datatype, dataspace and stored values.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "hdf5/dataspace.hpp"
#include "hdf5/datatype.hpp"
#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"

namespace difrak::hdf5 {

struct Attribute {
    Datatype type;
    Dataspace space;
    std::vector<unsigned char> stored;  // the elements as stored (count × type.size bytes)
};

struct NamedAttribute {
    std::string name;
    Attribute attribute;
};

// The attribute in the body of an attribute message at input byte `at` (versions 1 to 3).
std::expected<NamedAttribute, Failure> parse_attribute(std::span<const unsigned char> body, Sizes sizes, std::uint64_t at);

}  // namespace difrak::hdf5
