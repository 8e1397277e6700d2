// Extensible arrays of chunks, for datasets with one unlimited dimension.
//
// The header ("EAHD": version 0, client, element size, bits of the largest count, elements kept
// in the index block, elements of the first data blocks, data block addresses of the first
// secondary block, bits of a data block page; then counts and sizes of the blocks made, the
// largest index set plus one, the elements made, the index block's address, a checksum) names an
// index block ("EAIB": version, client, the header's address, its own elements, the addresses of
// the first data blocks, of the secondary blocks, a checksum). Past the index block's own
// elements, elements fill super blocks in turn: super block s has 2^(s/2) data blocks of
// (first data block size) × 2^((s+1)/2) elements. The first super blocks' data blocks are named by
// the index block; each later one has a secondary block ("EASB": version, client, header address,
// block offset, a bitmap of written pages where its data blocks are paged, the data blocks'
// addresses, a checksum). A data block ("EADB": version, client, header address, block offset,
// elements, a checksum) over 2^page bits elements holds no elements: its pages (elements and a
// checksum each) follow its checksum.

#include <algorithm>
#include <cstring>
#include <string>

#include "hdf5/checksum.hpp"
#include "hdf5/chunk_index.hpp"

namespace difrak::hdf5 {

namespace {

unsigned log2_of(std::uint64_t power) {
    unsigned bits = 0;
    while (power > 1) {
        power >>= 1;
        ++bits;
    }
    return bits;
}

bool power_of_two(std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

struct Walk {
    Storage& storage;
    Sizes sizes;
    const ChunkGrid& grid;
    const ChunkVisitor& visit;
    std::uint64_t header_address;
    std::uint8_t client;
    std::size_t element_size;
    std::size_t offset_bytes;  // of a block's offset field
    unsigned page_bits;
    std::uint64_t limit;  // elements past this are not looked at
    std::uint64_t index_elements;
    std::vector<std::uint64_t> scaled;

    std::expected<void, Failure> element(std::span<const unsigned char> bytes, std::uint64_t index, std::uint64_t at) {
        StoredChunk chunk = chunk_entry(bytes, sizes, grid);
        if (undefined_address(chunk.address, sizes.offset)) return {};
        if (!place_of(index, grid, scaled))
            return std::unexpected(damaged("an extensible array names a chunk outside the dataset", at));
        chunk.scaled = scaled;
        return visit(chunk);
    }

    // The signature, version, client and header address every block but the header starts with.
    std::expected<void, Failure> check_prefix(Fields& f, const char* signature, std::uint64_t at,
                                              std::span<const unsigned char> block) {
        const auto sig = f.take(4);
        const auto version = f.u8();
        const auto block_client = f.u8();
        const auto owner = f.offset();
        if (!f.ok() || std::memcmp(sig.data(), signature, 4) != 0)
            return std::unexpected(damaged(std::string("an extensible array's block has no signature ") + signature, at));
        if (version != 0 || block_client != client || owner != header_address)
            return std::unexpected(damaged("an extensible array's block belongs to another array", at));
        if (!checksum_holds(block))
            return std::unexpected(damaged(std::string("an extensible array's block ") + signature + " fails its checksum", at));
        return {};
    }

    // Data block at `address` of `count` elements numbered from `first`, named by a secondary block
    // or the index block; `bitmap` is the secondary block's bitmap of pages written, this block's
    // from bit `first_page`.
    std::expected<void, Failure> data_block(std::uint64_t address, std::uint64_t first, std::uint64_t count,
                                            bool in_secondary, std::span<const unsigned char> bitmap,
                                            std::uint64_t first_page) {
        const std::uint64_t at = storage.byte_of(address);
        const std::size_t prefix = 6 + sizes.offset + offset_bytes;
        const std::uint64_t page_elements = std::uint64_t{1} << page_bits;
        const bool paged = count > page_elements;
        const std::uint64_t stored = std::min(count, limit - first);  // elements worth reading
        auto block = storage.read(address, prefix + (paged ? 0 : count * element_size) + 4, "an extensible array's data block");
        if (!block) return std::unexpected(block.error());
        Fields f(block->bytes(), sizes);
        if (auto prefix_ok = check_prefix(f, "EADB", at, block->bytes()); !prefix_ok) return prefix_ok;
        // Data blocks below a secondary block give their first element's place past the index
        // block's own elements (the HDF5 library writes other values in those the index block names).
        const auto place = f.uint(static_cast<unsigned>(offset_bytes));
        if (in_secondary && place != first - index_elements)
            return std::unexpected(damaged("an extensible array's data block is out of its place", at));
        if (!paged) {
            const auto all = block->bytes().subspan(prefix);
            for (std::uint64_t i = 0; i < stored; ++i)
                if (auto e = element(all.subspan(i * element_size, element_size), first + i, at); !e) return e;
            return {};
        }
        if (bitmap.empty())
            return std::unexpected(unsupported("an extensible array's paged data block outside a secondary block is not read"));
        const std::uint64_t page_size = page_elements * element_size + 4;
        for (std::uint64_t p = 0; p * page_elements < stored; ++p) {
            const std::uint64_t bit = first_page + p;
            if ((bitmap[bit / 8] & (0x80u >> (bit % 8))) == 0) continue;
            auto page = storage.read(address + prefix + 4 + p * page_size, page_size, "an extensible array's page");
            if (!page) return std::unexpected(page.error());
            if (!checksum_holds(page->bytes()))
                return std::unexpected(damaged("an extensible array's page fails its checksum", at));
            const std::uint64_t n = std::min(page_elements, stored - p * page_elements);
            for (std::uint64_t i = 0; i < n; ++i)
                if (auto e = element(page->bytes().subspan(i * element_size, element_size), first + p * page_elements + i, at); !e)
                    return e;
        }
        return {};
    }
};

}  // namespace

std::expected<void, Failure> visit_extensible_array_chunks(Storage& storage, Sizes sizes, std::uint64_t address,
                                                           const ChunkGrid& grid, const ChunkVisitor& visit) {
    const std::uint64_t at = storage.byte_of(address);
    auto header = storage.read(address, 12 + 6 * std::uint64_t{sizes.length} + sizes.offset + 4,
                               "an extensible array of chunks");
    if (!header) return std::unexpected(header.error());
    Fields h(header->bytes(), sizes);
    const auto signature = h.take(4);
    const auto version = h.u8();
    const auto client = h.u8();
    const std::size_t element_size = h.u8();
    const unsigned max_bits = h.u8();
    const std::uint64_t index_elements = h.u8();
    const std::uint64_t min_elements = h.u8();
    const std::uint64_t min_pointers = h.u8();
    const unsigned page_bits = h.u8();
    h.skip(4 * std::size_t{sizes.length});  // counts and sizes of the blocks made
    const auto max_index = h.length();
    h.skip(sizes.length);  // elements made
    const auto index_address = h.offset();
    if (!h.ok() || std::memcmp(signature.data(), "EAHD", 4) != 0)
        return std::unexpected(damaged("an extensible array of chunks has no signature", at));
    if (!checksum_holds(header->bytes()))
        return std::unexpected(damaged("an extensible array of chunks fails its checksum", at));
    if (version != 0)
        return std::unexpected(unsupported("an extensible array of version " + std::to_string(version) + " is not read"));
    if (client != (grid.filtered ? 1 : 0) || !valid_entry_size(element_size, sizes, grid))
        return std::unexpected(damaged("an extensible array's elements do not fit the dataset's filters", at));
    if (max_bits == 0 || max_bits > 64 || !power_of_two(min_elements) || !power_of_two(min_pointers) ||
        log2_of(min_elements) > max_bits || 2 * log2_of(min_pointers) > 1 + max_bits - log2_of(min_elements) ||
        page_bits > 32)
        return std::unexpected(damaged("an extensible array's shape is impossible", at));
    if (h.undefined(index_address)) return {};

    Walk walk{storage, sizes, grid, visit, address, client, element_size, (max_bits + 7u) / 8u, page_bits,
              std::min(max_index, array_extent(grid)), index_elements, {}};
    const std::size_t super_blocks = 1 + max_bits - log2_of(min_elements);
    const std::size_t direct_blocks = 2 * static_cast<std::size_t>(min_pointers - 1);
    const std::size_t direct_supers = 2 * log2_of(min_pointers);
    const std::size_t secondary_blocks = super_blocks - direct_supers;

    const std::uint64_t index_at = storage.byte_of(index_address);
    const std::size_t index_prefix = 6 + sizes.offset;
    auto index = storage.read(index_address,
                              index_prefix + index_elements * element_size + (direct_blocks + secondary_blocks) * sizes.offset + 4,
                              "an extensible array's index block");
    if (!index) return std::unexpected(index.error());
    Fields f(index->bytes(), sizes);
    if (auto prefix_ok = walk.check_prefix(f, "EAIB", index_at, index->bytes()); !prefix_ok) return prefix_ok;
    for (std::uint64_t i = 0; i < index_elements && i < walk.limit; ++i)
        if (auto e = walk.element(f.take(element_size), i, index_at); !e) return e;
    f.seek(index_prefix + index_elements * element_size);

    std::uint64_t first = index_elements;  // the first element of the next data block
    std::size_t direct = 0;                // data block addresses of the index block used
    for (std::size_t s = 0; s < super_blocks && first < walk.limit; ++s) {
        const std::uint64_t blocks = std::uint64_t{1} << (s / 2);
        const std::uint64_t elements = min_elements << ((s + 1) / 2);
        if (s < direct_supers) {
            for (std::uint64_t d = 0; d < blocks && first < walk.limit; ++d, first += elements) {
                if (direct >= direct_blocks) return std::unexpected(damaged("an extensible array's index block is short", index_at));
                Fields a(index->bytes().subspan(index_prefix + index_elements * element_size + direct++ * sizes.offset), sizes);
                const auto block_address = a.offset();
                if (undefined_address(block_address, sizes.offset)) continue;
                if (auto b = walk.data_block(block_address, first, elements, false, {}, 0); !b) return b;
            }
            continue;
        }
        Fields a(index->bytes().subspan(index_prefix + index_elements * element_size +
                                        (direct_blocks + s - direct_supers) * sizes.offset),
                 sizes);
        const auto secondary_address = a.offset();
        if (undefined_address(secondary_address, sizes.offset)) {
            // The super block's elements, counted without passing the limit.
            const std::uint64_t left = walk.limit - first;
            first = blocks > left / elements ? walk.limit : first + std::min(left, blocks * elements);
            continue;
        }
        const std::uint64_t secondary_at = storage.byte_of(secondary_address);
        const std::uint64_t page_elements = std::uint64_t{1} << page_bits;
        const std::uint64_t pages_per_block = elements > page_elements ? elements / page_elements : 0;
        // Each data block has whole bytes of the bitmap set aside, though the bits run on from
        // one block's pages to the next's.
        const std::uint64_t bitmap = blocks * ((pages_per_block + 7) / 8);
        const std::size_t prefix = 6 + sizes.offset + walk.offset_bytes;
        auto secondary = storage.read(secondary_address, prefix + bitmap + blocks * sizes.offset + 4,
                                      "an extensible array's secondary block");
        if (!secondary) return std::unexpected(secondary.error());
        Fields sf(secondary->bytes(), sizes);
        if (auto prefix_ok = walk.check_prefix(sf, "EASB", secondary_at, secondary->bytes()); !prefix_ok) return prefix_ok;
        if (sf.uint(static_cast<unsigned>(walk.offset_bytes)) != first - index_elements)
            return std::unexpected(damaged("an extensible array's secondary block is out of its place", secondary_at));
        const auto pages = secondary->bytes().subspan(prefix, bitmap);
        for (std::uint64_t d = 0; d < blocks && first < walk.limit; ++d, first += elements) {
            Fields da(secondary->bytes().subspan(prefix + bitmap + d * sizes.offset), sizes);
            const auto block_address = da.offset();
            if (undefined_address(block_address, sizes.offset)) continue;
            if (auto b = walk.data_block(block_address, first, elements, true, pages, d * pages_per_block); !b) return b;
        }
    }
    return {};
}

}  // namespace difrak::hdf5
