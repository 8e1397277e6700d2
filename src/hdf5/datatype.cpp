// Datatype messages: a byte of class (low 4 bits) and version (high 4 bits), 24 bits of the
// class's flags, the element's size u32, then the class's properties, e.g. a little-endian
// signed 32-bit integer: 10 08 00 00 | 04 00 00 00 | offset 00 00, precision 20 00.
// Compound, enumeration, array and variable-length types hold other types: their depth is
// bounded.

#include "hdf5/datatype.hpp"

#include <cstring>

#include "hdf5/fields.hpp"

namespace difrak::hdf5 {

namespace {

// parse refuses a depth above 16. The outermost type is depth 0, and each nested type adds 1.
constexpr unsigned kMostDepth = 16;
const char* const kCut = "a datatype is damaged: its properties reach past its message";

// Rounds up to a multiple of 8: 5 gives 8, 8 gives 8, 0 gives 0.
std::size_t padded8(std::size_t n) { return (n + 7) / 8 * 8; }

// Every nested type is parsed within the same message span, starting at its absolute offset. parse
// returns the bytes it used, and the caller skips exactly that many.
class Parser {
public:
    Parser(std::span<const unsigned char> bytes, std::uint64_t at) : bytes_(bytes), at_(at) {}

    std::expected<ParsedType, Failure> parse(std::size_t start, unsigned depth) {
        if (depth > kMostDepth)
            return std::unexpected(damaged("a datatype is damaged: its types nest too deep", at_));
        // Clamping the start gives an empty span past the end, so the reads below fail through f
        // instead of creating an out-of-range subspan.
        Fields f(bytes_.subspan(std::min(start, bytes_.size())));
        const std::uint8_t class_version = f.u8();
        // The 24 flag bits, whose meaning depends on the class.
        const std::uint32_t bits = static_cast<std::uint32_t>(f.uint(3));
        Datatype type;
        type.size = f.u32();
        if (!f.ok()) return cut();
        const unsigned version = class_version >> 4;
        const unsigned type_class = class_version & 0x0F;
        if (version < 1 || version > 3)
            return std::unexpected(unsupported("a datatype of version " + std::to_string(version) + " is not read"));
        if (type_class > 10) return std::unexpected(damaged("a datatype is damaged: its class is unknown", at_));
        type.type_class = static_cast<TypeClass>(type_class);
        switch (type.type_class) {
            case TypeClass::fixed:
                type.big_endian = bits & 0x01;
                type.is_signed = bits & 0x08;
                f.skip(4);
                break;
            case TypeClass::floating: {
                type.big_endian = bits & 0x01;
                if (bits & 0x40) return std::unexpected(unsupported("a floating point type of VAX byte order is not read"));
                // The sign bit's position is stored in flag bits 8 to 15.
                type.sign_bit = static_cast<std::uint8_t>(bits >> 8);
                f.skip(4);  // bit offset, precision
                type.exponent_bit = f.u8();
                type.exponent_bits = f.u8();
                type.mantissa_bit = f.u8();
                type.mantissa_bits = f.u8();
                type.exponent_bias = f.u32();
                break;
            }
            case TypeClass::time:
                type.big_endian = bits & 0x01;
                f.skip(2);
                break;
            case TypeClass::string:
                type.padding = bits & 0x0F;
                type.charset = (bits >> 4) & 0x0F;
                break;
            case TypeClass::bitfield:
                type.big_endian = bits & 0x01;
                f.skip(4);
                break;
            case TypeClass::opaque:
                // An opaque type's tag length is in the low 8 flag bits; the tag itself is padded
                // to a multiple of 8.
                f.skip(padded8(bits & 0xFF));
                break;
            case TypeClass::compound: {
                const unsigned members = bits & 0xFFFF;
                // The member count is in the low 16 flag bits, and the loop stops as soon as a
                // read fails.
                for (unsigned i = 0; i < members && f.ok(); ++i) {
                    const auto name = f.rest();
                    const auto* nul = static_cast<const unsigned char*>(std::memchr(name.data(), 0, name.size()));
                    if (nul == nullptr) return cut();
                    // The length includes the terminating nul byte.
                    const std::size_t length = static_cast<std::size_t>(nul - name.data()) + 1;
                    if (version < 3) {
                        f.skip(padded8(length));
                        f.skip(4);  // byte offset
                        if (version == 1) f.skip(1 + 3 + 4 + 4 + 16);  // rank, reserved, permutation, reserved, dims
                    } else {
                        f.skip(length);
                        // In version 3 the member offset is given in the fewest bytes (1 to 4)
                        // that can hold the type's size: a size of 300 has 300 >> 8 = 1, so the
                        // width is 2.
                        unsigned width = 1;
                        while (width < 4 && (std::uint64_t{type.size} >> (8 * width)) != 0) ++width;
                        f.skip(width);
                    }
                    if (!f.ok()) return cut();
                    // The member's type starts right after its header fields, at an offset
                    // measured from the start of the whole message.
                    auto member = parse(start + f.position(), depth + 1);
                    if (!member) return member;
                    f.skip(member->used);
                }
                break;
            }
            case TypeClass::reference:
                break;
            case TypeClass::enumeration: {
                const unsigned members = bits & 0xFFFF;
                // The base type is parsed first because its size is the width of every member
                // value.
                auto base = parse(start + f.position(), depth + 1);
                if (!base) return base;
                f.skip(base->used);
                const std::uint32_t value_size = base->type.size;
                type.base = std::make_shared<const Datatype>(std::move(base->type));
                // Each name takes a byte at least, so the count is checked against the message first.
                if (members > f.remaining()) return cut();
                for (unsigned i = 0; i < members && f.ok(); ++i) {
                    const auto name = f.rest();
                    const auto* nul = static_cast<const unsigned char*>(std::memchr(name.data(), 0, name.size()));
                    if (nul == nullptr) return cut();
                    // The name excludes the nul. Versions before 3 pad the name and its nul to 8
                    // bytes.
                    const std::size_t length = static_cast<std::size_t>(nul - name.data());
                    type.member_names.emplace_back(reinterpret_cast<const char*>(name.data()), length);
                    f.skip(version < 3 ? padded8(length + 1) : length + 1);
                }
                // Checks that every value fits in the remaining bytes before any value is read; a
                // base type of size 0 skips this check.
                if (value_size != 0 && members > f.remaining() / value_size) return cut();
                for (unsigned i = 0; i < members && f.ok(); ++i) {
                    const auto value = f.take(value_size);
                    type.member_values.emplace_back(value.begin(), value.end());
                }
                break;
            }
            case TypeClass::variable: {
                // Low flag bits of 1 mark a variable-length string; padding and character set sit
                // in the two nibbles above them.
                type.variable_string = (bits & 0x0F) == 1;
                type.padding = (bits >> 4) & 0x0F;
                type.charset = (bits >> 8) & 0x0F;
                auto base = parse(start + f.position(), depth + 1);
                if (!base) return base;
                f.skip(base->used);
                type.base = std::make_shared<const Datatype>(std::move(base->type));
                break;
            }
            case TypeClass::array: {
                // An array type has a rank byte and then 4 bytes per dimension. Versions before 3
                // also have 3 reserved bytes and a 4-byte permutation entry per dimension.
                const unsigned rank = f.u8();
                if (version < 3) f.skip(3);
                f.skip(4 * std::size_t{rank});
                if (version < 3) f.skip(4 * std::size_t{rank});  // permutation
                if (!f.ok()) return cut();
                auto base = parse(start + f.position(), depth + 1);
                if (!base) return base;
                f.skip(base->used);
                type.base = std::make_shared<const Datatype>(std::move(base->type));
                break;
            }
        }
        if (!f.ok()) return cut();
        // The used byte count is measured from this type's own start, which is what the enclosing
        // type skips.
        return ParsedType{std::move(type), f.position()};
    }

private:
    std::unexpected<Failure> cut() const { return std::unexpected(damaged(kCut, at_)); }
    std::span<const unsigned char> bytes_;
    std::uint64_t at_;
};

}  // namespace

// The top-level type starts the message at offset 0 and depth 0.
std::expected<ParsedType, Failure> parse_datatype(std::span<const unsigned char> bytes, std::uint64_t at) {
    return Parser(bytes, at).parse(0, 0);
}

}  // namespace difrak::hdf5
