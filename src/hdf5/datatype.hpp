#pragma once
// The datatype message: how each element of an attribute or dataset is stored.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hdf5/failure.hpp"

namespace difrak::hdf5 {

enum class TypeClass : std::uint8_t {
    fixed = 0,  // integers
    floating = 1,
    time = 2,
    string = 3,
    bitfield = 4,
    opaque = 5,
    compound = 6,
    reference = 7,
    enumeration = 8,
    variable = 9,  // variable-length sequences and strings
    array = 10,
};

struct Datatype {
    TypeClass type_class = TypeClass::fixed;
    std::uint32_t size = 0;  // bytes of one element as stored (a variable-length one: its heap reference)
    bool big_endian = false;
    bool is_signed = false;  // fixed
    // floating: where the fields lie in the element, in bits from its least significant bit
    std::uint8_t sign_bit = 0;
    std::uint8_t exponent_bit = 0, exponent_bits = 0;
    std::uint8_t mantissa_bit = 0, mantissa_bits = 0;
    std::uint32_t exponent_bias = 0;
    // string, and a variable-length string: 0 null-terminated, 1 null-padded, 2 space-padded;
    // character set 0 ASCII, 1 UTF-8
    std::uint8_t padding = 0;
    std::uint8_t charset = 0;
    // variable: a string (else a sequence of `base`)
    bool variable_string = false;
    // enumeration, variable sequence, array: the element type
    std::shared_ptr<const Datatype> base;
    // enumeration: member names and values (each `base->size` bytes)
    std::vector<std::string> member_names;
    std::vector<std::vector<unsigned char>> member_values;
};

// The datatype at the start of `bytes` (a datatype message, or the type inside an attribute
// message), and how many bytes it took. `at` is the byte of the message, for failure texts.
struct ParsedType {
    Datatype type;
    std::size_t used = 0;
};
std::expected<ParsedType, Failure> parse_datatype(std::span<const unsigned char> bytes, std::uint64_t at);

}  // namespace difrak::hdf5
