// Damaged files: each damaged byte refused with a Failure that names it, never a crash, a hang
// or a read past the input (the tests run under AddressSanitizer too).

#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hdf5/file.hpp"
#include "hdf5/values.hpp"
#include "h5_writer.hpp"

namespace difrak::hdf5 {
namespace {

using testing::H5Writer;
using testing::Layout;

// Reads everything below `object`: links, kinds, datasets' types and shapes, every attribute's
// values. The first failure ends the walk.
std::expected<void, Failure> read_all(File& file, const Object& object, int depth) {
    // Every attribute's values are decoded, not just listed, so damage inside a value surfaces
    // here.
    auto attributes = file.attributes(object, 1000);
    if (!attributes) return std::unexpected(attributes.error());
    for (const auto& [name, a] : *attributes) {
        const auto count = a.space.count();
        // An attribute whose count is absent is skipped without reading its values.
        if (!count) continue;
        if (is_string(a.type)) {
            // Variable-length texts point into the global heap, which is why storage, sizes and
            // the file's heaps are passed. The global heap cases are reached through here.
            auto texts = to_texts(file.storage(), file.sizes(), a.type, a.stored, *count, &file.heaps());
            if (!texts) return std::unexpected(texts.error());
        } else if (is_number(a.type)) {
            auto numbers = to_doubles(a.type, a.stored, *count);
            if (!numbers) return std::unexpected(numbers.error());
        }
    }
    // For datasets only the datatype and dataspace messages are parsed; the data itself is not
    // read.
    if (object.kind == Kind::dataset) {
        if (auto type = file.datatype(object); !type) return std::unexpected(type.error());
        if (auto space = file.dataspace(object); !space) return std::unexpected(space.error());
    }
    // Recursion stops at non-groups and below depth 8, so links that loop back cannot recurse
    // without end.
    if (object.kind != Kind::group || depth > 8) return {};
    auto links = file.children(object, 1000);
    if (!links) return std::unexpected(links.error());
    for (const auto& name : links->names) {
        auto child = file.child(object, name);
        if (!child) return std::unexpected(child.error());
        // Links that resolve to no object are passed over.
        if (child->object)
            if (auto done = read_all(file, *child->object, depth + 1); !done) return done;
    }
    return {};
}

// Opens the bytes as a file and walks from the root at depth 0. A failure in opening, in finding
// the root or during the walk is returned as it is.
std::expected<void, Failure> read_all(const std::string& bytes) {
    ByteSource source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    auto file = File::open(source);
    if (!file) return std::unexpected(file.error());
    auto root = file->root();
    if (!root) return std::unexpected(root.error());
    return read_all(*file, *root, 0);
}

void put(std::string& bytes, std::uint64_t at, std::uint64_t value, unsigned n) {
    // Writes the n low bytes of value little-endian; put(b, at, 0xFFFF, 2) writes FF FF.
    for (unsigned i = 0; i < n; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A NeXus-like file: groups, a dataset, soft links, attributes of numbers and texts, and an
// object whose attributes spill into a continuation block.
std::string fixture(Layout layout) {
    H5Writer w(layout);
    w.group("entry");
    w.group("entry/data");
    // Under Layout::earliest the file gets version 1 object headers and old-style groups, which
    // the TREE, SNOD and HEAP searches below rely on.
    w.doubles("entry/data/y", {1, 2, 3});
    w.soft("entry/data/signal", "/entry/data/y");
    w.attribute_texts("entry", "NX_class", {"NXentry"}, true);
    w.attribute_texts("entry/data", "axes", {"x", "two_theta"});
    w.attribute_fixed_text("entry/data", "units", "deg", 8, H5T_STR_NULLTERM);
    const double wavelength = 1.5406;
    w.attribute("entry/data/y", "wavelength", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {}, &wavelength);
    // Six attributes of eight integers each, with long names, make y's header spill into the
    // continuation block that the damage cases need.
    for (int i = 0; i < 6; ++i) {
        const std::int32_t value = i;
        w.attribute("entry/data/y", "long_attribute_name_number_" + std::to_string(i), H5T_STD_I32LE,
                    H5T_NATIVE_INT32, {8}, std::vector<std::int32_t>(8, value).data());
    }
    return w.bytes();
}

// Where things are, as this reader finds them in the undamaged file.
struct Places {
    ObjectHeader root, entry, data, y;
    std::vector<unsigned char> axes_stored;  // the vlen element of "axes"
};

class Hdf5Damage : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        bytes_ = fixture(GetParam());
        // source_ holds a span into bytes_, so bytes_ must be set first and must stay unchanged
        // while file_ is in use.
        source_ = ByteSource::memory(std::span(bytes_.data(), bytes_.size()));
        auto file = File::open(source_);
        ASSERT_TRUE(file) << file.error().text;
        file_.emplace(std::move(*file));
        // Checking that the undamaged file reads puts any later failure down to the damage alone.
        ASSERT_TRUE(read_all(bytes_)) << "the undamaged file reads";
    }
    Object object(std::string_view path) {
        auto root = file_->root();
        EXPECT_TRUE(root);
        // An empty path stands for the root itself; other paths are resolved from the root.
        if (path.empty()) return std::move(*root);
        auto child = file_->child(*root, path);
        EXPECT_TRUE(child && child->object) << path;
        return std::move(*child->object);
    }
    std::uint64_t find(std::string_view needle, std::size_t from = 0) const {
        // Returns the offset of a byte run's first occurrence in the undamaged file.
        const auto at = bytes_.find(needle, from);
        EXPECT_NE(at, std::string::npos) << needle;
        return at;
    }
    // A message header's size field, from where its body starts.
    std::uint64_t size_field(const Message& m) const { return GetParam() == Layout::earliest ? m.at - 6 : m.at - 3; }

    std::string bytes_;
    ByteSource source_ = ByteSource::memory({});
    std::optional<File> file_;
};

INSTANTIATE_TEST_SUITE_P(Hdf5, Hdf5Damage, ::testing::Values(Layout::earliest, Layout::latest),
                         [](const ::testing::TestParamInfo<Layout>& p) { return std::string(testing::layout_name(p.param)); });

TEST_P(Hdf5Damage, EachDamagedStructureIsRefusedWithItsText) {
    const auto y = object("entry/data/y");
    const auto data = object("entry/data");
    const auto* space = y.header.find(message_type::kDataspace);
    const auto* type = y.header.find(message_type::kDatatype);
    const auto* attribute = data.header.find(message_type::kAttribute);
    const auto* continuation = y.header.find(message_type::kContinuation);
    ASSERT_TRUE(space && type && attribute);
    ASSERT_TRUE(continuation) << "the dataset's attributes spill into a continuation block";
    auto axes = file_->attribute(data, "axes");
    ASSERT_TRUE(axes && *axes);
    // The first 16 bytes of "axes" form its variable-length element, which is searched for in the
    // file. At offset 12 within it lies the 4-byte index of its global heap record.
    const std::string element((*axes)->stored.begin(), (*axes)->stored.begin() + 16);
    const auto element_at = find(element);
    // "GCOL" marks the start of the global heap collection.
    const auto heap_at = find("GCOL");
    const std::uint64_t y_at = y.header.address;
    const bool v1 = GetParam() == Layout::earliest;

    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a message's size past its block", [&](std::string& b) { put(b, size_field(*space), v1 ? 0xFFF8 : 0xFFFF, 2); },
         "an object header is damaged: a message reaches past its block (byte " +
             std::to_string(size_field(*space) - (v1 ? 2 : 1)) + ")"},
        {"a dataspace of more dimensions than its message holds", [&](std::string& b) { b[space->at + 1] = 3; },
         "an object header is damaged: a dataspace's dimensions reach past its message (byte " +
             std::to_string(space->at) + ")"},
        {"a datatype of an unknown class", [&](std::string& b) { b[type->at] = 0x1F; },
         "a datatype is damaged: its class is unknown (byte " + std::to_string(type->at) + ")"},
        {"an attribute's name longer than its message", [&](std::string& b) { put(b, attribute->at + 2, 0xFFFF, 2); },
         "an object header is damaged: an attribute's name, datatype, dataspace or values reach past its message "
         "(byte " + std::to_string(attribute->at) + ")"},
        {"a global heap record larger than its collection", [&](std::string& b) { put(b, heap_at + 24, 1u << 30, 8); },
         "the global heap of texts is damaged: its records' sizes do not fit it (byte " + std::to_string(heap_at) + ")"},
        {"a text naming the heap's free space", [&](std::string& b) { put(b, element_at + 12, 0, 4); },
         "an object header is damaged: an attribute's value of variable length names the free space of the global "
         "heap (byte " + std::to_string(heap_at) + ")"},
        {"a text naming a record the heap lacks", [&](std::string& b) { put(b, element_at + 12, 999, 4); },
         "an object header is damaged: an attribute's value of variable length names no record of the global heap "
         "(byte " + std::to_string(heap_at) + ")"},
        {"a continuation block naming the header's first block",
         // Version 1: the first block follows the 16-byte prefix; version 2: it is the header.
         [&](std::string& b) { put(b, continuation->at, v1 ? y_at + 16 : y_at, 8); },
         "an object header is damaged: its continuation blocks name one another (byte " + std::to_string(y_at) + ")"},
        {"a continuation block past the end of the file", [&](std::string& b) { put(b, continuation->at + 8, 1u << 30, 8); },
         "an object header's continuation block lies past the end of the file"},
        {"an object header of no known version", [&](std::string& b) { b[y_at] = 7; },
         "an object header is damaged: it is neither of version 1 nor of version 2 (byte " + std::to_string(y_at) + ")"},
    };
    // Each case damages a fresh copy, so one damage never masks another. Only the expected prefix
    // is compared.
    for (const auto& c : cases) {
        std::string damaged_bytes = bytes_;
        c.damage(damaged_bytes);
        auto read = read_all(damaged_bytes);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().text.substr(0, c.text.size()), c.text) << c.name;
    }
}

// Old-style groups only: the B-tree, its symbol table nodes and the local heap of names.
TEST(Hdf5OldGroupDamage, TreeNodesAndLocalHeapAreChecked) {
    const auto bytes = fixture(Layout::earliest);
    const auto tree = bytes.find("TREE");
    const auto node = bytes.find("SNOD");
    const auto heap = bytes.find("HEAP");
    ASSERT_NE(tree, std::string::npos);
    ASSERT_NE(node, std::string::npos);
    ASSERT_NE(heap, std::string::npos);
    const std::vector<std::pair<std::function<void(std::string&)>, std::string>> cases = {
        {[&](std::string& b) { b[tree] = 'X'; },
         "a group's B-tree is damaged: a node's signature or type is wrong (byte " + std::to_string(tree) + ")"},
        {[&](std::string& b) { b[tree + 5] = 40; },
         "a group's B-tree is damaged: its levels do not descend one by one (byte " + std::to_string(tree) + ")"},
        {[&](std::string& b) { put(b, tree + 6, 0xFFFF, 2); }, "a group's B-tree node lies past the end of the file"},
        {[&](std::string& b) { b[node] = 'X'; },
         "a symbol table node is damaged: its signature or version is wrong (byte " + std::to_string(node) + ")"},
        {[&](std::string& b) { b[heap] = 'X'; },
         "a local heap is damaged: its signature or version is wrong (byte " + std::to_string(heap) + ")"},
        {[&](std::string& b) { put(b, heap + 8, 1, 8); },  // a data segment of one byte: names lie past it
         "a local heap is damaged: a name lies past its data (byte " + std::to_string(heap) + ")"},
    };
    for (const auto& [damage, text] : cases) {
        std::string damaged_bytes = bytes;
        damage(damaged_bytes);
        auto read = read_all(damaged_bytes);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().text.substr(0, text.size()), text);
    }
}

// A group's B-tree whose nodes or entries name one node twice is refused, not walked round.
TEST(Hdf5OldGroupDamage, NodesNamedTwiceAreRefused) {
    H5Writer w(Layout::earliest);
    w.group("many");
    // 200 subgroups force the group's tree beyond a single node, so both a leaf and an inner node
    // exist.
    for (int i = 0; i < 200; ++i) w.group("many/g" + std::to_string(i));
    const auto bytes = w.bytes();
    // A leaf of the group's tree (type 0, level 0) with two entries at least, and an inner node.
    std::size_t leaf = std::string::npos, inner = std::string::npos;
    for (auto at = bytes.find("TREE"); at != std::string::npos; at = bytes.find("TREE", at + 4)) {
        // Byte 4 is the node type (0 for groups) and byte 6 the low byte of the entries in use.
        // The last node of each level kind found is kept.
        if (bytes[at + 4] != 0 || static_cast<unsigned char>(bytes[at + 6]) < 2) continue;
        (bytes[at + 5] == 0 ? leaf : inner) = at;
    }
    ASSERT_NE(leaf, std::string::npos);
    ASSERT_NE(inner, std::string::npos);
    // Entries follow the 24-byte head: key, child, key, child ... (8 bytes each).
    std::string same_node = bytes;
    // After the 24-byte head, the first child lies at 32 and the second at 48. Copying the first
    // over the second makes two entries name one symbol table node.
    same_node.replace(leaf + 48, 8, bytes.substr(leaf + 32, 8));
    std::string child_is_parent = bytes;
    // The inner node's first child is set to the inner node's own address.
    put(child_is_parent, inner + 32, inner, 8);
    // Decodes the leaf's first child address little-endian, because the expected text names that
    // node.
    const std::uint64_t first_node = [&] {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[leaf + 32 + i]);
        return v;
    }();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {same_node, "a group's B-tree is damaged: two entries name one symbol table node (byte " +
                        std::to_string(first_node) + ")"},
        {child_is_parent, "a group's B-tree is damaged: its nodes name one another (byte " + std::to_string(inner) + ")"},
    };
    for (const auto& [damaged_bytes, text] : cases) {
        auto read = read_all(damaged_bytes);
        ASSERT_FALSE(read) << text;
        // These texts are compared whole, not as prefixes.
        EXPECT_EQ(read.error().text, text);
    }
}

// Prefixes of the file, and the file with each byte in turn changed (by one of three patterns,
// in turn): a failure or a reading, never a crash (AddressSanitizer checks the reads).
TEST_P(Hdf5Damage, PrefixesAndChangedBytesAreSafe) {
    std::size_t refused = 0, tried = 0;
    // Every prefix length up to 1024 is tried, then every 13th. Each prefix must be refused,
    // including the empty one.
    for (std::size_t n = 0; n < bytes_.size(); n += n < 1024 ? 1 : 13, ++tried)
        if (!read_all(bytes_.substr(0, n))) ++refused;
    EXPECT_EQ(refused, tried) << "a file cut short loses a structure it needs";
    const unsigned char flips[] = {0xFF, 0x01, 0x80};
    std::string changed = bytes_;
    // Each byte in turn is XORed with 0xFF, 0x01 or 0x80 in rotation and then restored. The result
    // is ignored; only a crash or a sanitizer report fails the test.
    for (std::size_t i = 0; i < changed.size(); ++i) {
        const char kept = changed[i];
        changed[i] = static_cast<char>(kept ^ flips[i % 3]);
        (void)read_all(changed);
        changed[i] = kept;
    }
}

}  // namespace
}  // namespace difrak::hdf5
