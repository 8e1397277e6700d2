// Fixed arrays of chunks. The header ("FAHD": version 0, client 0 unfiltered or 1 filtered, entry
// size, page bits, entry count, the data block's address, checksum) names one data block ("FADB":
// version, client, the header's address, then the entries and a checksum). Over 2^page bits
// entries the block is paged: it holds a bitmap of the pages written, and the pages (entries and a
// checksum each) follow it. Entry i is the chunk numbered i in row-major order.

#include <algorithm>
#include <cstring>
#include <string>

#include "hdf5/checksum.hpp"
#include "hdf5/chunk_index.hpp"

namespace difrak::hdf5 {

namespace {

// Bounds page_bits so that 1 << page_bits below fits in 64 bits.
constexpr unsigned kMostPageBits = 32;

}  // namespace

// Reads and checks the header, then the data block (entries inline, or a bitmap of pages). Each
// defined entry goes to visit with its chunk's place. The walk stops at the first damage or the
// first failure visit returns.
std::expected<void, Failure> visit_fixed_array_chunks(Storage& storage, Sizes sizes, std::uint64_t address,
                                                      const ChunkGrid& grid, const ChunkVisitor& visit) {
    const std::uint64_t at = storage.byte_of(address);
    // 4 signature bytes, 4 one-byte fields, the entry count, the block address and a 4-byte
    // checksum.
    auto header = storage.read(address, 12 + std::uint64_t{sizes.length} + sizes.offset, "a fixed array of chunks");
    if (!header) return std::unexpected(header.error());
    Fields h(header->bytes(), sizes);
    const auto signature = h.take(4);
    const auto version = h.u8();
    const auto client = h.u8();
    const std::size_t entry_size = h.u8();
    const unsigned page_bits = h.u8();
    const auto entries = h.length();
    const auto block_address = h.offset();
    if (!h.ok() || std::memcmp(signature.data(), "FAHD", 4) != 0)
        return std::unexpected(damaged("a fixed array of chunks has no signature", at));
    if (!checksum_holds(header->bytes())) return std::unexpected(damaged("a fixed array of chunks fails its checksum", at));
    if (version != 0) return std::unexpected(unsupported("a fixed array of version " + std::to_string(version) + " is not read"));
    if (client != (grid.filtered ? 1 : 0) || !valid_entry_size(entry_size, sizes, grid))
        return std::unexpected(damaged("a fixed array's entries do not fit the dataset's filters", at));
    if (page_bits > kMostPageBits) return std::unexpected(damaged("a fixed array has pages of 2^" + std::to_string(page_bits) + " entries", at));
    // No block or no entries means no chunk was written: success, nothing visited.
    if (h.undefined(block_address) || entries == 0) return {};

    const std::uint64_t block_at = storage.byte_of(block_address);
    const std::size_t prefix = 6 + std::size_t{sizes.offset};
    const std::uint64_t page_entries = std::uint64_t{1} << page_bits;
    const bool paged = entries > page_entries;
    // Ceiling division: 1000 entries with page_bits 8 give 256 per page, 999/256 + 1 = 4 pages and
    // a 1-byte bitmap.
    const std::uint64_t pages = paged ? (entries - 1) / page_entries + 1 : 0;
    const std::uint64_t bitmap = (pages + 7) / 8;
    // Entries stored in the block itself; the file must hold them all before any is looked at.
    if (!paged && entries > storage.size() / entry_size)
        return std::unexpected(damaged("a fixed array of chunks lies past the end of the file", block_at));
    // The block's checksum covers only the prefix and the bitmap (paged) or the prefix and every
    // entry (unpaged); with 8-byte offsets and that bitmap this is 14 + 1 + 4 = 19 bytes.
    const std::uint64_t head_size = prefix + (paged ? bitmap : entries * entry_size) + 4;
    auto block = storage.read(block_address, head_size, "a fixed array's data block");
    if (!block) return std::unexpected(block.error());
    Fields b(block->bytes(), sizes);
    const auto block_signature = b.take(4);
    const auto block_version = b.u8();
    const auto block_client = b.u8();
    const auto owner = b.offset();
    if (!b.ok() || std::memcmp(block_signature.data(), "FADB", 4) != 0)
        return std::unexpected(damaged("a fixed array's data block has no signature", block_at));
    if (block_version != 0 || block_client != client || owner != address)
        return std::unexpected(damaged("a fixed array's data block belongs to another array", block_at));
    if (!checksum_holds(block->bytes())) return std::unexpected(damaged("a fixed array's data block fails its checksum", block_at));

    std::vector<std::uint64_t> scaled;
    const std::uint64_t extent = array_extent(grid);
    // Rejects a count above the dataset's chunk count before any chunk is visited.
    if (entries > extent) return std::unexpected(damaged("a fixed array holds more chunks than the dataset", at));
    // Decodes one entry and skips entries whose address is undefined, as unwritten chunks. It
    // turns the row-major index into chunk coordinates through the shared scaled vector.
    const auto entry_at = [&](std::span<const unsigned char> bytes, std::uint64_t index) -> std::expected<void, Failure> {
        StoredChunk chunk = chunk_entry(bytes, sizes, grid);
        if (undefined_address(chunk.address, sizes.offset)) return {};
        if (index >= extent || !place_of(index, grid, scaled))
            return std::unexpected(damaged("a fixed array names a chunk outside the dataset", block_at));
        chunk.scaled = scaled;
        return visit(chunk);
    };
    if (!paged) {
        const auto all = block->bytes().subspan(prefix);
        for (std::uint64_t i = 0; i < entries; ++i)
            if (auto visited = entry_at(all.subspan(i * entry_size, entry_size), i); !visited) return visited;
        return {};
    }
    const auto written = block->bytes().subspan(prefix, bitmap);
    // Pages start right after the block's checksum, and the address advances past skipped pages
    // too, so each page keeps its fixed slot.
    std::uint64_t page_address = block_address + head_size;
    const std::uint64_t page_size = page_entries * entry_size + 4;
    for (std::uint64_t p = 0; p < pages; ++p, page_address += page_size) {
        // The bitmap is read most significant bit first: page 9 is byte 1, mask 0x40.
        if ((written[p / 8] & (0x80u >> (p % 8))) == 0) continue;
        const std::uint64_t first = p * page_entries;
        // The last page may be short: in the example, page 3 starts at 768 and holds 232 entries,
        // and its checksum follows those entries.
        const std::uint64_t count = std::min(page_entries, entries - first);
        auto page = storage.read(page_address, count * entry_size + 4, "a fixed array's page");
        if (!page) return std::unexpected(page.error());
        if (!checksum_holds(page->bytes()))
            return std::unexpected(damaged("a fixed array's page fails its checksum", storage.byte_of(page_address)));
        for (std::uint64_t i = 0; i < count; ++i)
            if (auto visited = entry_at(page->bytes().subspan(i * entry_size, entry_size), first + i); !visited)
                return visited;
    }
    return {};
}

}  // namespace difrak::hdf5
