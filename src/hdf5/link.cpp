// Link messages: version 1, flags u8 (bits 0-1 the width of the name's length, 1 to 8 bytes;
// bit 2 a creation order u64; bit 3 a link type u8; bit 4 a character set u8), then the name's
// length, the name (no NUL), and the link's value: a hard link's address; a soft link's u16
// length and path; an external link's u16 length, a flags byte, then the file's name and the
// object's path, each ending in NUL.
// Link info messages: version 0, flags (bit 0 creation order tracked, bit 1 indexed), the
// largest creation index u64 (bit 0), the fractal heap's and the name index's addresses.
// Attribute info messages alike, with a u16 largest creation index.

#include "hdf5/link.hpp"

#include <cstring>

namespace difrak::hdf5 {

namespace {

const char* const kCut = "an object header is damaged: a link reaches past its message";

}  // namespace

std::expected<Link, Failure> parse_link(std::span<const unsigned char> body, Sizes sizes, std::uint64_t at) {
    Fields f(body, sizes);
    const std::uint8_t version = f.u8();
    const std::uint8_t flags = f.u8();
    if (!f.ok()) return std::unexpected(damaged(kCut, at));
    if (version != 1)
        return std::unexpected(unsupported("a link message of version " + std::to_string(version) + " is not read"));
    Link link;
    std::uint8_t type = 0;
    if (flags & 0x08) type = f.u8();
    if (flags & 0x04) link.order = f.u64();
    if (flags & 0x10) f.skip(1);
    const auto name_length = f.uint(1u << (flags & 0x03));
    const auto name = f.take(name_length > f.remaining() ? f.remaining() + 1 : static_cast<std::size_t>(name_length));
    if (!f.ok() || name.empty()) return std::unexpected(damaged(kCut, at));
    link.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
    if (type == 0) {
        link.type = Link::Type::hard;
        link.address = f.offset();
    } else if (type == 1) {
        link.type = Link::Type::soft;
        const auto path = f.take(f.u16());
        link.target.assign(reinterpret_cast<const char*>(path.data()), path.size());
    } else if (type == 64) {
        link.type = Link::Type::external;
        const auto value = f.take(f.u16());
        if (!f.ok() || value.empty()) return std::unexpected(damaged(kCut, at));
        const auto* begin = reinterpret_cast<const char*>(value.data()) + 1;
        const auto* end = reinterpret_cast<const char*>(value.data()) + value.size();
        const auto* nul = static_cast<const char*>(std::memchr(begin, 0, static_cast<std::size_t>(end - begin)));
        if (nul == nullptr) return std::unexpected(damaged(kCut, at));
        link.file.assign(begin, nul);
        const auto* path_end = static_cast<const char*>(std::memchr(nul + 1, 0, static_cast<std::size_t>(end - nul - 1)));
        link.target.assign(nul + 1, path_end ? path_end : end);
    } else {
        link.type = Link::Type::other;
    }
    if (!f.ok()) return std::unexpected(damaged(kCut, at));
    return link;
}

namespace {

std::expected<DenseInfo, Failure> parse_info(std::span<const unsigned char> body, Sizes sizes, std::uint64_t at,
                                             unsigned index_width, const char* what) {
    Fields f(body, sizes);
    const std::uint8_t version = f.u8();
    const std::uint8_t flags = f.u8();
    if (version != 0)
        return std::unexpected(unsupported(std::string(what) + " of version " + std::to_string(version) + " is not read"));
    DenseInfo info;
    info.creation_order = flags & 0x01;
    if (flags & 0x01) f.skip(index_width);
    info.heap = f.offset();
    info.name_index = f.offset();
    if (flags & 0x02) f.offset();
    if (!f.ok()) return std::unexpected(damaged(std::string("an object header is damaged: ") + what + " reaches past its message", at));
    info.dense = !f.undefined(info.heap);
    return info;
}

}  // namespace

std::expected<DenseInfo, Failure> parse_link_info(std::span<const unsigned char> body, Sizes sizes, std::uint64_t at) {
    return parse_info(body, sizes, at, 8, "a link info message");
}

std::expected<DenseInfo, Failure> parse_attribute_info(std::span<const unsigned char> body, Sizes sizes,
                                                       std::uint64_t at) {
    return parse_info(body, sizes, at, 2, "an attribute info message");
}

}  // namespace difrak::hdf5
