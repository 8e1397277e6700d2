// Dataspace messages: version u8, rank u8, flags u8 (bit 0: maximum sizes follow), then
// version 1: 5 reserved bytes, the sizes (lengths), maximum sizes, and (bit 1) a permutation;
// version 2: a type u8 (0 scalar, 1 simple, 2 null), the sizes and maximum sizes.
// A version 1 dataspace of rank 0 is a scalar.

#include "hdf5/dataspace.hpp"

namespace difrak::hdf5 {

std::optional<std::uint64_t> Dataspace::count() const {
    if (null) return 0;
    std::uint64_t n = 1;
    for (const auto d : dims) {
        if (d != 0 && n > ~std::uint64_t{0} / d) return std::nullopt;
        n *= d;
    }
    return n;
}

std::expected<ParsedSpace, Failure> parse_dataspace(std::span<const unsigned char> bytes, Sizes sizes, std::uint64_t at) {
    const auto cut = [&] {
        return std::unexpected(damaged("an object header is damaged: a dataspace's dimensions reach past its message", at));
    };
    Fields f(bytes, sizes);
    const std::uint8_t version = f.u8();
    const std::uint8_t rank = f.u8();
    const std::uint8_t flags = f.u8();
    if (!f.ok()) return cut();
    ParsedSpace parsed;
    if (version == 1) {
        f.skip(5);
    } else if (version == 2) {
        const std::uint8_t type = f.u8();
        if (type > 2) return std::unexpected(damaged("a dataspace is damaged: its type is unknown", at));
        parsed.space.null = type == 2;
        if (type != 1 && rank != 0)
            return std::unexpected(damaged("a dataspace is damaged: a scalar or null one has dimensions", at));
    } else {
        return std::unexpected(unsupported("a dataspace of version " + std::to_string(version) + " is not read"));
    }
    if (rank > 32) return std::unexpected(damaged("a dataspace is damaged: it has more than 32 dimensions", at));
    if (!f.ok() || f.remaining() / sizes.length < rank) return cut();
    parsed.space.dims.reserve(rank);
    for (unsigned i = 0; i < rank; ++i) parsed.space.dims.push_back(f.length());
    if (flags & 0x01)
        for (unsigned i = 0; i < rank; ++i) parsed.space.max_dims.push_back(f.length());
    if (version == 1 && (flags & 0x02)) f.skip(std::size_t{rank} * sizes.length);
    if (!f.ok()) return cut();
    parsed.used = f.position();
    return parsed;
}

}  // namespace difrak::hdf5
