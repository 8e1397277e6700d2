// Attribute messages: version u8, then
//   1: reserved u8, sizes of name, datatype and dataspace (u16 each), each part padded to 8;
//   2: flags u8 (bits 0-1: a shared datatype or dataspace), the three sizes, parts unpadded;
//   3: as 2, with the name's character set u8 after the sizes.
// The name's size counts its NUL. The values follow: count × the type's size bytes.

#include "hdf5/attribute.hpp"

#include <cstring>

namespace difrak::hdf5 {

namespace {

std::size_t padded8(std::size_t n) { return (n + 7) / 8 * 8; }

}  // namespace

std::expected<NamedAttribute, Failure> parse_attribute(std::span<const unsigned char> body, Sizes sizes, std::uint64_t at) {
    const auto cut = [&] {
        return std::unexpected(damaged(
            "an object header is damaged: an attribute's name, datatype, dataspace or values reach past its message", at));
    };
    Fields f(body, sizes);
    const std::uint8_t version = f.u8();
    const std::uint8_t flags = f.u8();
    const std::size_t name_size = f.u16();
    const std::size_t type_size = f.u16();
    const std::size_t space_size = f.u16();
    if (version == 3) f.skip(1);
    if (!f.ok()) return cut();
    if (version < 1 || version > 3)
        return std::unexpected(unsupported("an attribute message of version " + std::to_string(version) + " is not read"));
    if (version >= 2 && (flags & 0x03))
        return std::unexpected(unsupported("an attribute's shared datatype or dataspace is not read"));
    const auto pad = [&](std::size_t n) { return version == 1 ? padded8(n) : n; };
    const auto name = f.take(name_size);
    f.skip(pad(name_size) - name_size);
    const auto type_bytes = f.take(type_size);
    f.skip(pad(type_size) - type_size);
    const auto space_bytes = f.take(space_size);
    // The name's size counts its NUL: a name without one at its end is damaged.
    if (name.empty() || name.back() != 0 || type_bytes.size() != type_size || space_bytes.size() != space_size)
        return cut();
    // The values start after the dataspace's padding, which may be missing where no values follow.
    const auto values_at = std::min(body.size(), f.position() + pad(space_size) - space_size);

    NamedAttribute parsed;
    const auto* nul = static_cast<const unsigned char*>(std::memchr(name.data(), 0, name.size()));
    parsed.name.assign(reinterpret_cast<const char*>(name.data()), nul ? static_cast<std::size_t>(nul - name.data()) : name.size());
    auto type = parse_datatype(type_bytes, at);
    if (!type) return std::unexpected(type.error());
    if (type->used > type_size) return cut();
    auto space = parse_dataspace(space_bytes, sizes, at);
    if (!space) return std::unexpected(space.error());
    parsed.attribute.type = std::move(type->type);
    parsed.attribute.space = std::move(space->space);
    const auto count = parsed.attribute.space.count();
    const auto values = body.subspan(std::min(values_at, body.size()));
    if (!count || (parsed.attribute.type.size != 0 && *count > values.size() / parsed.attribute.type.size)) return cut();
    const auto n = static_cast<std::size_t>(*count * parsed.attribute.type.size);
    parsed.attribute.stored.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
    return parsed;
}

}  // namespace difrak::hdf5
