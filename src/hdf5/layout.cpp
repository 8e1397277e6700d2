/*
 * Turns a data layout message's body into a Layout. parse_layout reads the version and hands
 * versions 1 and 2 to parse_old; for versions 3 to 5 it reads the fields of each class itself. For
 * chunked data it calls chunk_sizes and, from version 4, parse_index. All of these read one Fields
 * cursor in the message's byte order, so they must be called in that order. A read past the body
 * shows up only where f.ok() is checked, and is reported as the message cut short.
 */
#include "hdf5/layout.hpp"

#include <string>

namespace difrak::hdf5 {

namespace {

// Dimensions a dataset may have; chunk sizes may number one more, since the element size comes
// last.
constexpr unsigned kMostDimensions = 32;

Failure cut_short(std::uint64_t at) { return damaged("a data layout message is cut short", at); }

// The chunk's sizes in elements and the element size as the last of them: versions 1 to 4 store
// one more size than the dataset has dimensions.
std::expected<void, Failure> chunk_sizes(Fields& f, Layout& layout, unsigned dimensionality, unsigned width,
                                         std::uint64_t at) {
    // Two is the least: with dimensionality 3, two chunk sizes are read and then the element size,
    // for a two-dimensional dataset.
    if (dimensionality < 2 || dimensionality > kMostDimensions + 1)
        return std::unexpected(damaged("a data layout message gives chunks " + std::to_string(dimensionality) +
                                           " dimensions",
                                       at));
    // Cleared so that the chunk holds only this message's sizes.
    layout.chunk.clear();
    for (unsigned i = 0; i + 1 < dimensionality; ++i) {
        const auto size = f.uint(width);
        if (size == 0) return std::unexpected(damaged("a data layout message gives a chunk a size of 0", at));
        layout.chunk.push_back(size);
    }
    const auto element = f.uint(width);
    if (!f.ok()) return std::unexpected(cut_short(at));
    // The element size must fit the 32-bit field; with a width of 8 bytes the stored value could
    // exceed it.
    if (element == 0 || element > 0xFFFFFFFFu)
        return std::unexpected(damaged("a data layout message gives an element size of " + std::to_string(element), at));
    layout.element_size = static_cast<std::uint32_t>(element);
    return {};
}

std::expected<Layout, Failure> parse_old(Fields& f, Layout layout, std::uint64_t at) {
    // Versions 1 and 2 give the dimensionality before the class, unlike version 3.
    const unsigned dimensionality = f.u8();
    const auto kind = f.u8();
    f.skip(5);  // reserved
    if (kind > 2) return std::unexpected(damaged("a data layout message has class " + std::to_string(kind), at));
    layout.kind = static_cast<LayoutClass>(kind);
    if (layout.kind != LayoutClass::compact) {
        layout.address = f.offset();
        layout.allocated = !f.undefined(layout.address);
    }
    if (!f.ok()) return std::unexpected(cut_short(at));
    if (layout.kind == LayoutClass::chunked) {
        if (auto sizes = chunk_sizes(f, layout, dimensionality, 4, at); !sizes) return std::unexpected(sizes.error());
        return layout;
    }
    // Bounds the skip below, which would otherwise step over as many as 255 four-byte sizes.
    if (dimensionality > kMostDimensions + 1)
        return std::unexpected(damaged("a data layout message gives " + std::to_string(dimensionality) + " dimensions", at));
    f.skip(4 * std::size_t{dimensionality});  // the dataspace gives the shape
    // Compact data's size and bytes come after the dimension sizes in these versions.
    if (layout.kind == LayoutClass::compact) {
        const auto size = f.u32();
        layout.compact = f.take(size);
    }
    if (!f.ok()) return std::unexpected(cut_short(at));
    return layout;
}

std::expected<void, Failure> parse_index(Fields& f, Layout& layout, std::uint64_t at) {
    const auto type = f.u8();
    switch (type) {
    case 1:
        layout.index = ChunkIndexKind::single;
        // single_filtered comes from the chunk flags, so parse_index must run after parse_layout
        // has read them. The stored size takes the file's width of lengths.
        if (layout.single_filtered) {
            layout.single_size = f.length();
            layout.single_mask = f.u32();
        }
        break;
    case 2: layout.index = ChunkIndexKind::implicit; break;
    case 3:
        layout.index = ChunkIndexKind::fixed_array;
        layout.page_bits = f.u8();
        break;
    case 4:
        layout.index = ChunkIndexKind::extensible_array;
        layout.extensible.max_bits = f.u8();
        layout.extensible.index_elements = f.u8();
        layout.extensible.min_pointers = f.u8();
        layout.extensible.min_elements = f.u8();
        layout.extensible.page_bits = f.u8();
        break;
    case 5:
        layout.index = ChunkIndexKind::btree2;
        f.skip(6);  // node size, split and merge percents: the tree's header has them too
        break;
    default: return std::unexpected(damaged("a data layout message names chunk index type " + std::to_string(type), at));
    }
    return {};
}

}  // namespace

std::expected<Layout, Failure> parse_layout(std::span<const unsigned char> body, Sizes sizes, std::uint64_t at) {
    Fields f(body, sizes);
    Layout layout;
    layout.version = f.u8();
    if (!f.ok()) return std::unexpected(cut_short(at));
    // The layout already carries its version, which parse_old keeps.
    if (layout.version == 1 || layout.version == 2) return parse_old(f, std::move(layout), at);
    if (layout.version < 3 || layout.version > 5)
        return std::unexpected(unsupported("a data layout message of version " + std::to_string(layout.version) +
                                           " is not read"));
    const auto kind = f.u8();
    // Class 3 means a virtual dataset only from version 4 on; in version 3 it falls through to the
    // damage below.
    if (kind == 3 && layout.version >= 4) return std::unexpected(unsupported("the dataset is a virtual dataset, whose values other files hold"));
    if (kind > 2) return std::unexpected(damaged("a data layout message has class " + std::to_string(kind), at));
    layout.kind = static_cast<LayoutClass>(kind);
    switch (layout.kind) {
    case LayoutClass::compact: {
        const auto size = f.u16();
        layout.compact = f.take(size);
        break;
    }
    case LayoutClass::contiguous:
        layout.address = f.offset();
        layout.size = f.length();
        layout.has_size = true;
        layout.allocated = !f.undefined(layout.address);
        break;
    case LayoutClass::chunked:
        // Version 3 gives the version 1 B-tree's address before the chunk sizes; versions 4 and 5
        // give the index's address last, after the index's own fields.
        if (layout.version == 3) {
            const unsigned dimensionality = f.u8();
            layout.address = f.offset();
            if (!f.ok()) return std::unexpected(cut_short(at));
            if (auto chunk = chunk_sizes(f, layout, dimensionality, 4, at); !chunk) return std::unexpected(chunk.error());
        } else {
            const auto flags = f.u8();
            const unsigned dimensionality = f.u8();
            const unsigned width = f.u8();
            if (!f.ok()) return std::unexpected(cut_short(at));
            // The chunk sizes are read as unsigned words of 1 to 8 bytes, so no other width can be
            // read.
            if (width < 1 || width > 8)
                return std::unexpected(damaged("a data layout message stores chunk sizes in " + std::to_string(width) +
                                                   " bytes",
                                               at));
            // Only bit 0 (unfiltered edge chunks) and bit 1 (a filtered single chunk) have a
            // meaning here.
            if ((flags & ~3u) != 0)
                return std::unexpected(damaged("a data layout message sets unknown chunk flags " + std::to_string(flags), at));
            layout.unfiltered_edges = (flags & 1) != 0;
            layout.single_filtered = (flags & 2) != 0;
            if (auto chunk = chunk_sizes(f, layout, dimensionality, width, at); !chunk) return std::unexpected(chunk.error());
            if (auto index = parse_index(f, layout, at); !index) return std::unexpected(index.error());
            layout.address = f.offset();
        }
        // Set here for both chunked branches, once the address has been read wherever its version
        // puts it.
        layout.allocated = !f.undefined(layout.address);
        break;
    }
    // Catches reads past the body that nothing checked yet: the compact bytes, the contiguous
    // fields, the index fields and the final address.
    if (!f.ok()) return std::unexpected(cut_short(at));
    return layout;
}

}  // namespace difrak::hdf5
