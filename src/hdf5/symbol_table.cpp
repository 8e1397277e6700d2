// Old-style groups.
//   Symbol table message: the B-tree's address, the local heap's address.
//   Local heap: "HEAP", version 0, 3 reserved, the data segment's size (length), the free list's
//   offset (length), the data segment's address. Names are NUL-terminated in the segment.
//   B-tree node: "TREE", type u8 (0: group nodes), level u8, entries used u16, left and right
//   siblings, then keys (lengths) and children (addresses) in turn: key, child, key ... key.
//   Children of level 0 nodes are symbol table nodes; of others, nodes one level lower.
//   Symbol table node: "SNOD", version 1, reserved, symbols u16, then entries: name offset (a
//   length, as the library writes it), header address, cache type u32, reserved u32, 16 scratch bytes (type 2: a soft link, whose
//   path is at the u32 offset in the scratch).

#include "hdf5/symbol_table.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace difrak::hdf5 {

namespace {

// Caps a node's level, and since each child must sit exactly one level lower, this also caps how
// deeply `Walk::node` can recurse.
constexpr unsigned kMostLevels = 32;

// The heap's data segment, and the input byte of its header, which failure texts name.
struct LocalHeap {
    Block data;
    std::uint64_t at = 0;
};

// The header is 8 bytes of signature, version and reserved, then two lengths and one offset: 32
// bytes with 8-byte sizes. The free list's offset is read only to move past it.
std::expected<LocalHeap, Failure> read_local_heap(Storage& storage, Sizes sizes, std::uint64_t address) {
    const auto at = storage.byte_of(address);
    auto head = storage.read(address, 8 + 2 * std::uint64_t{sizes.length} + sizes.offset, "a local heap");
    if (!head) return std::unexpected(head.error());
    Fields f(head->bytes(), sizes);
    const auto signature = f.take(4);
    const auto version = f.u8();
    f.skip(3);
    const auto size = f.length();
    f.length();
    const auto data = f.offset();
    // Everything is checked at once after reading, since a cut-short `Fields` reports itself only
    // through `ok()`.
    if (!f.ok() || std::memcmp(signature.data(), "HEAP", 4) != 0 || version != 0)
        return std::unexpected(damaged("a local heap is damaged: its signature or version is wrong", at));
    // The data segment is read by its own address and declared size, so the names lie wherever
    // that segment is, not right after the header.
    auto block = storage.read(data, size, "a local heap's data");
    if (!block) return std::unexpected(block.error());
    return LocalHeap{std::move(*block), at};
}

// A name must start inside the data and end with a NUL before the data ends; with data "a\0bc",
// offset 0 gives "a", while offset 2 finds no NUL and fails.
std::expected<std::string, Failure> heap_text(const LocalHeap& heap, std::uint64_t offset) {
    const auto bytes = heap.data.bytes();
    if (offset >= bytes.size())
        return std::unexpected(damaged("a local heap is damaged: a name lies past its data", heap.at));
    const auto* begin = reinterpret_cast<const char*>(bytes.data()) + offset;
    const auto* nul = static_cast<const char*>(std::memchr(begin, 0, bytes.size() - offset));
    if (nul == nullptr) return std::unexpected(damaged("a local heap is damaged: a name lies past its data", heap.at));
    return std::string(begin, nul);
}

// Walks the tree depth first, collecting links in the tree's order. `seen_` is shared by nodes and
// symbol table nodes, so an address reached twice fails whether the cause is a loop or two
// parents. The walk stops adding once `limit_` links are gathered.
class Walk {
public:
    Walk(Storage& storage, Sizes sizes, const LocalHeap& heap, std::size_t limit)
        : storage_(storage), sizes_(sizes), heap_(heap), limit_(limit) {}

    // `expected_level` is -1 only for the root, which may have any level below the cap; each child
    // is then asked for exactly one level lower.
    std::expected<void, Failure> node(std::uint64_t address, int expected_level) {
        const auto at = storage_.byte_of(address);
        if (!seen_.insert(address).second)
            return std::unexpected(damaged("a group's B-tree is damaged: its nodes name one another", at));
        // Signature, type, level and entry count take 8 bytes, and the left and right sibling
        // addresses follow.
        const std::uint64_t head_size = 8 + 2 * std::uint64_t{sizes_.offset};
        auto head = storage_.read(address, head_size, "a group's B-tree node");
        if (!head) return std::unexpected(head.error());
        Fields f(head->bytes(), sizes_);
        const auto signature = f.take(4);
        const auto type = f.u8();
        const auto level = f.u8();
        const std::uint64_t entries = f.u16();
        if (!f.ok() || std::memcmp(signature.data(), "TREE", 4) != 0 || type != 0)
            return std::unexpected(damaged("a group's B-tree is damaged: a node's signature or type is wrong", at));
        if (level >= kMostLevels || (expected_level >= 0 && level != expected_level))
            return std::unexpected(damaged("a group's B-tree is damaged: its levels do not descend one by one", at));
        const std::uint64_t pair = std::uint64_t{sizes_.length} + sizes_.offset;
        // A node claiming more key and child pairs than the whole input could hold is refused
        // before its body is read; with 8-byte sizes a pair is 16 bytes.
        if (entries > storage_.size() / pair)
            return std::unexpected(damaged("a group's B-tree node lies past the end of the file", at));
        // The body holds `entries` pairs and one final key (key, child ... key). The keys are read
        // only to skip them.
        auto body = storage_.read(address + head_size, entries * pair + sizes_.length, "a group's B-tree node");
        if (!body) return std::unexpected(body.error());
        Fields g(body->bytes(), sizes_);
        for (std::uint64_t i = 0; i < entries && links.size() < limit_; ++i) {
            g.length();
            const auto child = g.offset();
            if (!g.ok()) return std::unexpected(damaged("a group's B-tree node is cut short", at));
            // Children of a level 0 node are symbol table nodes; any other node's children are
            // nodes one level lower.
            auto done = level == 0 ? symbols(child) : node(child, level - 1);
            if (!done) return done;
        }
        return {};
    }

    std::vector<Link> links;

private:
    // The 8-byte head holds "SNOD", the version at byte 4, a reserved byte, and the symbol count
    // as a little-endian u16 at bytes 6 and 7.
    std::expected<void, Failure> symbols(std::uint64_t address) {
        const auto at = storage_.byte_of(address);
        if (!seen_.insert(address).second)
            return std::unexpected(damaged("a group's B-tree is damaged: two entries name one symbol table node", at));
        auto head = storage_.read(address, 8, "a symbol table node");
        if (!head) return std::unexpected(head.error());
        const auto bytes = head->bytes();
        if (std::memcmp(bytes.data(), "SNOD", 4) != 0 || bytes[4] != 1)
            return std::unexpected(damaged("a symbol table node is damaged: its signature or version is wrong", at));
        const std::uint64_t count = bytes[6] | std::uint64_t{bytes[7]} << 8;
        // Each entry is a name offset, a header address, the cache type u32, a reserved u32 and 16
        // scratch bytes: 40 bytes with 8-byte sizes.
        const std::uint64_t entry = std::uint64_t{sizes_.length} + sizes_.offset + 24;
        auto body = storage_.read(address + 8, count * entry, "a symbol table node");
        if (!body) return std::unexpected(body.error());
        Fields f(body->bytes(), sizes_);
        for (std::uint64_t i = 0; i < count; ++i) {
            // The limit is checked before each entry, so the walk can stop partway through a node
            // with exactly `limit` links.
            if (links.size() >= limit_) return {};
            const auto name_offset = f.length();
            Link link;
            link.address = f.offset();
            const auto cache = f.u32();
            f.skip(4);
            const auto scratch = f.take(16);
            if (!f.ok()) return std::unexpected(damaged("a symbol table node is cut short", at));
            auto name = heap_text(heap_, name_offset);
            if (!name) return std::unexpected(name.error());
            link.name = std::move(*name);
            // For cache type 2, the soft link's path is the heap text at the offset held in the
            // scratch's first u32.
            if (cache == 2) {
                link.type = Link::Type::soft;
                Fields s(scratch);
                auto target = heap_text(heap_, s.u32());
                if (!target) return std::unexpected(target.error());
                link.target = std::move(*target);
            }
            links.push_back(std::move(link));
        }
        return {};
    }

    Storage& storage_;
    Sizes sizes_;
    const LocalHeap& heap_;
    std::size_t limit_;
    std::unordered_set<std::uint64_t> seen_;  // nodes of the tree and symbol table nodes read
};

}  // namespace

// Reads the tree's and heap's addresses from the message body and loads the heap once. The walk
// borrows the heap by reference, so the heap must outlive the walk. The walk then starts from the
// root with any level allowed.
std::expected<std::vector<Link>, Failure> read_symbol_table(Storage& storage, Sizes sizes, const Message& message,
                                                            std::size_t limit) {
    Fields f(message.body, sizes);
    const auto tree = f.offset();
    const auto heap_address = f.offset();
    if (!f.ok()) return std::unexpected(damaged("an object header is damaged: a symbol table message is cut short", message.at));
    auto heap = read_local_heap(storage, sizes, heap_address);
    if (!heap) return std::unexpected(heap.error());
    Walk walk(storage, sizes, *heap, limit);
    if (auto done = walk.node(tree, -1); !done) return std::unexpected(done.error());
    return std::move(walk.links);
}

}  // namespace difrak::hdf5
