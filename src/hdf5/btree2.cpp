// Version 2 B-trees, walked in order.
//
// A header ("BTHD") gives the node size, the record size, the depth and the root node's address
// and record count. Internal nodes ("BTIN") hold N records and N + 1 child pointers; leaves
// ("BTLF") hold records only. A node's record count is not in the node: its parent's pointer (or
// the header, for the root) holds it. A pointer is the child's address, its record count and,
// two levels or more above the leaves, the records below it; the widths of those counts are not
// stored but follow from the node size, as computed in `geometry`.
//
//   BTHD 0 | type 5 | node 512 | record 11 | depth 1 | split 100 merge 40 | root @4096 | 3 | 120
//   BTIN 0 5 | 3 records of 11 bytes | 4 × (address, count of 1 byte) | checksum

#include "hdf5/btree2.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace difrak::hdf5 {

namespace {

constexpr unsigned char kHeaderSignature[4] = {'B', 'T', 'H', 'D'};
constexpr unsigned char kInternalSignature[4] = {'B', 'T', 'I', 'N'};
constexpr unsigned char kLeafSignature[4] = {'B', 'T', 'L', 'F'};
// Signature, version and type before the records; the checksum after them.
constexpr std::uint64_t kNodePrefix = 6;
constexpr std::uint64_t kNodeOverhead = kNodePrefix + 4;
// Deeper than any tree a file of this size could hold; keeps a damaged depth from recursing far.
constexpr unsigned kMostDepth = 32;

// The fewest bytes that hold n (at least one).
unsigned bytes_for(std::uint64_t n) {
    unsigned bytes = 1;
    while (bytes < 8 && (n >> (8 * bytes)) != 0) ++bytes;
    return bytes;
}

std::uint64_t saturating_multiply_add(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    constexpr std::uint64_t most = ~std::uint64_t{0};
    if (a != 0 && b > most / a) return most;
    const std::uint64_t product = a * b;
    return product > most - c ? most : product + c;
}

// What the nodes at one depth can hold, and how their parents' pointers to them are encoded.
struct Level {
    std::uint64_t most_records = 0;  // in one node at this depth
    std::uint64_t most_below = 0;    // in one node at this depth and all its descendants
    unsigned count_bytes = 0;        // width of "records in the child" in this level's pointers
    unsigned below_bytes = 0;        // width of "records below the child" (0: not stored)
};

struct Tree {
    Storage& storage;
    Sizes sizes;
    std::uint8_t type;
    std::uint16_t record_size;
    std::vector<Level> levels;  // index: depth above the leaves
    const std::function<bool(std::span<const unsigned char>)>& visit;
    std::unordered_set<std::uint64_t> seen;
    bool stopped = false;
};

std::expected<std::vector<Level>, Failure> geometry(std::uint32_t node_size, std::uint16_t record_size, unsigned depth,
                                                    unsigned offset_size, std::uint64_t at) {
    std::vector<Level> levels(depth + 1);
    if (node_size <= kNodeOverhead || (node_size - kNodeOverhead) / record_size == 0)
        return std::unexpected(damaged("a version 2 B-tree's nodes are too small for one record", at));
    levels[0].most_records = (node_size - kNodeOverhead) / record_size;
    levels[0].most_below = levels[0].most_records;
    for (unsigned d = 1; d <= depth; ++d) {
        const Level& child = levels[d - 1];
        Level& level = levels[d];
        level.count_bytes = bytes_for(child.most_records);
        level.below_bytes = d > 1 ? bytes_for(child.most_below) : 0;
        const std::uint64_t pointer = offset_size + level.count_bytes + level.below_bytes;
        // One pointer more than records: take it off before dividing.
        if (node_size < kNodeOverhead + pointer + record_size + pointer)
            return std::unexpected(damaged("a version 2 B-tree's nodes are too small for its depth", at));
        level.most_records = (node_size - kNodeOverhead - pointer) / (record_size + pointer);
        level.most_below = saturating_multiply_add(level.most_records + 1, child.most_below, level.most_records);
    }
    return levels;
}

// Walks the node at `address`, `depth` levels above the leaves, holding `count` records. Returns
// the records it and its descendants hold.
std::expected<std::uint64_t, Failure> walk(Tree& tree, std::uint64_t address, unsigned depth, std::uint64_t count) {
    const std::uint64_t at = tree.storage.byte_of(address);
    if (undefined_address(address, tree.sizes.offset))
        return std::unexpected(damaged("a version 2 B-tree node has no address", at));
    const Level& level = tree.levels[depth];
    if (count > level.most_records)
        return std::unexpected(damaged("a version 2 B-tree node holds more records than fit in it", at));
    if (!tree.seen.insert(address).second)
        return std::unexpected(damaged("a version 2 B-tree node is reached twice", at));

    const std::uint64_t pointer = depth == 0 ? 0 : tree.sizes.offset + level.count_bytes + level.below_bytes;
    const std::uint64_t used = kNodeOverhead + count * tree.record_size + (depth == 0 ? 0 : (count + 1) * pointer);
    auto block = tree.storage.read(address, used, "a version 2 B-tree node");
    if (!block) return std::unexpected(block.error());
    Fields f(block->bytes(), tree.sizes);
    const auto signature = f.take(4);
    const auto* expected = depth == 0 ? kLeafSignature : kInternalSignature;
    if (!std::equal(signature.begin(), signature.end(), expected))
        return std::unexpected(damaged(depth == 0 ? "a version 2 B-tree leaf has a wrong signature"
                                                  : "a version 2 B-tree internal node has a wrong signature",
                                       at));
    if (f.u8() != 0) return std::unexpected(damaged("a version 2 B-tree node has an unknown version", at));
    if (f.u8() != tree.type)
        return std::unexpected(damaged("a version 2 B-tree node's type differs from its header's", at));
    const auto records = f.take(count * tree.record_size);
    if (!f.ok()) return std::unexpected(damaged("a version 2 B-tree node is cut short", at));

    auto record = [&](std::uint64_t i) {
        if (!tree.stopped && !tree.visit(records.subspan(i * tree.record_size, tree.record_size)))
            tree.stopped = true;
    };
    if (depth == 0) {
        for (std::uint64_t i = 0; i < count && !tree.stopped; ++i) record(i);
        return count;
    }

    std::uint64_t total = count;
    for (std::uint64_t i = 0; i <= count && !tree.stopped; ++i) {
        const std::uint64_t child = f.offset();
        const std::uint64_t child_count = f.uint(level.count_bytes);
        const std::uint64_t child_below = depth > 1 ? f.uint(level.below_bytes) : child_count;
        if (!f.ok()) return std::unexpected(damaged("a version 2 B-tree internal node is cut short", at));
        auto below = walk(tree, child, depth - 1, child_count);
        if (!below) return below;
        if (!tree.stopped && *below != child_below)
            return std::unexpected(damaged("a version 2 B-tree internal node miscounts the records below it", at));
        total += *below;
        if (i < count) record(i);
    }
    return total;
}

}  // namespace

namespace {

struct Header {
    Btree2 tree;
    std::uint32_t node_size = 0;
    std::uint16_t depth = 0;
    std::uint64_t root = 0;
    std::uint16_t root_count = 0;
};

std::expected<Header, Failure> read_header(Storage& storage, Sizes sizes, std::uint64_t address) {
    const std::uint64_t at = storage.byte_of(address);
    const std::uint64_t header_size = 4 + 1 + 1 + 4 + 2 + 2 + 1 + 1 + sizes.offset + 2 + sizes.length + 4;
    auto block = storage.read(address, header_size, "a version 2 B-tree header");
    if (!block) return std::unexpected(block.error());
    Fields f(block->bytes(), sizes);
    const auto signature = f.take(4);
    if (!std::equal(signature.begin(), signature.end(), kHeaderSignature))
        return std::unexpected(damaged("a version 2 B-tree header has a wrong signature", at));
    if (f.u8() != 0) return std::unexpected(damaged("a version 2 B-tree header has an unknown version", at));
    Header header;
    header.tree.type = f.u8();
    header.node_size = f.u32();
    header.tree.record_size = f.u16();
    header.depth = f.u16();
    f.skip(2);  // split and merge percents: for writers
    header.root = f.offset();
    header.root_count = f.u16();
    header.tree.records = f.length();
    if (!f.ok()) return std::unexpected(damaged("a version 2 B-tree header is cut short", at));

    if (header.tree.record_size == 0)
        return std::unexpected(damaged("a version 2 B-tree's records have no size", at));
    if (header.depth > kMostDepth)
        return std::unexpected(damaged("a version 2 B-tree is deeper than any file holds", at));
    if (f.undefined(header.root) && (header.tree.records != 0 || header.root_count != 0))
        return std::unexpected(damaged("a version 2 B-tree counts records but has no root node", at));
    return header;
}

}  // namespace

std::expected<Btree2, Failure> read_btree2(Storage& storage, Sizes sizes, std::uint64_t address) {
    auto header = read_header(storage, sizes, address);
    if (!header) return std::unexpected(header.error());
    return header->tree;
}

std::expected<Btree2, Failure> visit_records(Storage& storage, Sizes sizes, std::uint64_t address,
                                             const std::function<bool(std::span<const unsigned char>)>& visit) {
    auto header = read_header(storage, sizes, address);
    if (!header) return std::unexpected(header.error());
    if (undefined_address(header->root, sizes.offset)) return header->tree;
    const std::uint64_t at = storage.byte_of(address);
    auto levels = geometry(header->node_size, header->tree.record_size, header->depth, sizes.offset, at);
    if (!levels) return std::unexpected(levels.error());

    Tree walker{storage, sizes, header->tree.type, header->tree.record_size, std::move(*levels), visit, {}, false};
    auto total = walk(walker, header->root, header->depth, header->root_count);
    if (!total) return std::unexpected(total.error());
    if (!walker.stopped && *total != header->tree.records)
        return std::unexpected(damaged("a version 2 B-tree holds another number of records than its header says", at));
    return header->tree;
}

}  // namespace difrak::hdf5
