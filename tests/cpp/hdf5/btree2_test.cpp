// Version 2 B-trees: the indexes of groups whose links the HDF5 library keeps in dense storage,
// walked in order, and damaged trees refused.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dense_fixtures.hpp"
#include "hdf5/btree2.hpp"

namespace difrak::hdf5 {
namespace {

using testing::dense_group;
using testing::dense_info;
using testing::load;
using testing::store;
using testing::write_file;

// The walk's outcome, together with a copy of every record handed to the visitor. The copies are
// kept even when the walk fails.
struct Walked {
    std::expected<Btree2, Failure> tree;
    std::vector<std::vector<unsigned char>> records;
};

// Opens bytes as in-memory storage and visits the tree whose header lies at address. The visitor
// returns false once stop_after records have been collected, which asks the walk to stop. The
// default SIZE_MAX never stops it.
Walked walk(const std::string& bytes, std::uint64_t address, std::size_t stop_after = SIZE_MAX) {
    auto source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    auto storage = Storage::open(source);
    EXPECT_TRUE(storage.has_value());
    // The empty Failure only lets the struct be built; visit_records' result replaces it.
    Walked walked{std::unexpected(Failure{}), {}};
    walked.tree = visit_records(*storage, Sizes{}, address, [&](std::span<const unsigned char> record) {
        walked.records.emplace_back(record.begin(), record.end());
        // With stop_after 1234, the 1234th record makes the size 1234, which is not below 1234, so
        // the visitor returns false right after it.
        return walked.records.size() < stop_after;
    });
    return walked;
}

// A group of `count` links in dense storage, with its creation order indexed.
struct Indexed {
    std::string bytes;
    testing::DenseAddresses info;
};

// Writes a group "/g" of count links with creation order indexed, then reads its link info message
// for the addresses of both indexes. value_or lets a failed lookup still return, with the EXPECTs
// above reporting the failure.
Indexed indexed_group(int count) {
    const auto written = write_file([&](hid_t file) { dense_group(file, "/g", count, true); }, {"/g"});
    const auto info = dense_info(written.bytes, written.addresses.at("/g"), message_type::kLinkInfo);
    EXPECT_TRUE(info.has_value());
    EXPECT_TRUE(info && info->order_index.has_value());
    return {written.bytes, info.value_or(testing::DenseAddresses{})};
}

class Hdf5Btree2Sizes : public ::testing::TestWithParam<int> {};

// Name-index records (type 5) must come out in ascending order of their leading hash.
TEST_P(Hdf5Btree2Sizes, WalksTheNameIndexInHashOrder) {
    const int count = GetParam();
    const auto group = indexed_group(count);
    const auto walked = walk(group.bytes, group.info.name_index);
    ASSERT_TRUE(walked.tree.has_value()) << walked.tree.error().text;
    EXPECT_EQ(walked.tree->type, 5);
    EXPECT_EQ(walked.tree->record_size, 4 + 7);  // the name's hash, then the heap ID
    EXPECT_EQ(walked.tree->records, static_cast<std::uint64_t>(count));
    ASSERT_EQ(walked.records.size(), static_cast<std::size_t>(count));
    std::uint32_t previous = 0;
    for (const auto& record : walked.records) {
        // The hash is read little-endian from the first four bytes. The top byte is cast first so
        // that a byte of 0x80 or more, shifted by 24, stays unsigned.
        const auto hash = static_cast<std::uint32_t>(record[0] | record[1] << 8 | record[2] << 16 |
                                                     static_cast<std::uint32_t>(record[3]) << 24);
        EXPECT_LE(previous, hash);
        previous = hash;
    }
}

// Creation-order records (type 6) must come out as 0, 1, 2 ... in visiting order.
TEST_P(Hdf5Btree2Sizes, WalksTheCreationOrderIndexInCreationOrder) {
    const int count = GetParam();
    const auto group = indexed_group(count);
    const auto walked = walk(group.bytes, *group.info.order_index);
    ASSERT_TRUE(walked.tree.has_value()) << walked.tree.error().text;
    EXPECT_EQ(walked.tree->type, 6);
    EXPECT_EQ(walked.tree->record_size, 8 + 7);  // the creation order, then the heap ID
    ASSERT_EQ(walked.records.size(), static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < walked.records.size(); ++i) {
        std::uint64_t order = 0;
        // Reads the 8-byte order little-endian, from byte 7 down to byte 0.
        for (unsigned b = 8; b-- > 0;) order = order << 8 | walked.records[i][b];
        ASSERT_EQ(order, i);
    }
}

// 20 links fit in the root leaf; 200 need a root above leaves; 5000 a tree of depth 2.
INSTANTIATE_TEST_SUITE_P(Hdf5Links, Hdf5Btree2Sizes, ::testing::Values(20, 200, 5000));

// The fixtures reach every depth the walk treats apart: a root leaf, leaves below the root, and
// nodes between (whose pointers also count the records below them).
TEST(Hdf5Btree2, TheWrittenTreesHaveDepthsZeroToTwo) {
    // The depth is the header's 2-byte field at offset 12.
    for (const auto& [count, depth] : {std::pair{20, 0}, {200, 1}, {5000, 2}}) {
        const auto group = indexed_group(count);
        EXPECT_EQ(load(group.bytes, group.info.order_index.value() + 12, 2), static_cast<std::uint64_t>(depth))
            << count << " links";
    }
}

// The header still counts all 5000 records, but only 1234 are visited. The last one carries
// creation order 1233, whose two low bytes suffice because it is below 65536.
TEST(Hdf5Btree2, StopsWhereTheVisitSaysSo) {
    const auto group = indexed_group(5000);
    const auto walked = walk(group.bytes, *group.info.order_index, 1234);
    ASSERT_TRUE(walked.tree.has_value()) << walked.tree.error().text;
    EXPECT_EQ(walked.tree->records, 5000u);
    ASSERT_EQ(walked.records.size(), 1234u);
    EXPECT_EQ(walked.records.back()[0] | walked.records.back()[1] << 8, 1233);
}

TEST(Hdf5Btree2, AHeaderCutShortByTheEndOfTheFileIsRefused) {
    const auto group = indexed_group(20);
    // A header starting 10 bytes before the end cannot be read whole.
    const auto walked = walk(group.bytes, group.bytes.size() - 10);
    ASSERT_FALSE(walked.tree.has_value());
    EXPECT_NE(walked.tree.error().text.find("a version 2 B-tree header lies past the end of the file"), std::string::npos)
        << walked.tree.error().text;
}

TEST(Hdf5Btree2, ATreeWithoutRootHasNoRecords) {
    auto group = indexed_group(20);
    const auto header = group.info.name_index;
    // With the undefined address (all ones) and both counts at zero, the tree is valid but empty,
    // so the visitor is never called.
    store(group.bytes, header + 16, 8, ~std::uint64_t{0});  // the root's address: none
    store(group.bytes, header + 24, 2, 0);                   // its records
    store(group.bytes, header + 26, 8, 0);                   // the tree's records
    const auto walked = walk(group.bytes, header);
    ASSERT_TRUE(walked.tree.has_value()) << walked.tree.error().text;
    EXPECT_EQ(walked.tree->records, 0u);
    EXPECT_TRUE(walked.records.empty());
}

// The header's fields: signature 0, version 4, type 5, node size 6, record size 10, depth 12,
// split and merge 14, root address 16, root records 24, total records 26, checksum 34.
struct Damage {
    const char* name;
    // Chooses the fixture: 200 links give a root above leaves, 5000 a tree of depth 2.
    int links;
    // Changes the bytes; gets the header's address and the root node's.
    void (*apply)(std::string& bytes, std::uint64_t header, std::uint64_t root);
    const char* text;  // words the failure's text holds
};

// The root's child pointers, for trees whose nodes are 512 bytes and records 15 bytes (the
// creation order index): a leaf holds (512 - 10) / 15 = 33 records, so a pointer to a leaf is its
// address and a count of 1 byte; a node above leaves holds (512 - 10 - 9) / (15 + 9) = 20, with
// (20 + 1) × 33 + 20 = 713 records below it: 2 bytes.
std::uint64_t child_pointer(const std::string& bytes, std::uint64_t header, std::uint64_t root, unsigned i) {
    // Node layout assumed here: a 6-byte prefix (signature, version, type), then the root's
    // records at 15 bytes each, then the child pointers.
    const unsigned depth = static_cast<unsigned>(load(bytes, header + 12, 2));
    const std::uint64_t records = load(bytes, header + 24, 2);
    // At depth 1 a pointer is an 8-byte address plus a 1-byte count (9 bytes). At depth 2 a 2-byte
    // count of records below is added (11 bytes).
    const unsigned pointer = depth == 1 ? 9 : 11;
    return root + 6 + records * 15 + i * pointer;
}

// The cases that expect only "a version 2 B-tree" require just that the tree's walk refuses the
// damage, without pinning which check notices it first. "depth one less" makes the root be read as
// a leaf, hence the leaf's signature error.
const Damage kDamages[] = {
    {"header signature", 200, [](std::string& b, std::uint64_t h, std::uint64_t) { b[h] = 'X'; },
     "a version 2 B-tree header has a wrong signature"},
    {"header version", 200, [](std::string& b, std::uint64_t h, std::uint64_t) { b[h + 4] = 1; },
     "a version 2 B-tree header has an unknown version"},
    {"depth beyond any file", 200, [](std::string& b, std::uint64_t h, std::uint64_t) { store(b, h + 12, 2, 40); },
     "deeper than any file holds"},
    {"depth one more", 200, [](std::string& b, std::uint64_t h, std::uint64_t) { store(b, h + 12, 2, 2); },
     "a version 2 B-tree"},
    {"depth one less", 200, [](std::string& b, std::uint64_t h, std::uint64_t) { store(b, h + 12, 2, 0); },
     "a version 2 B-tree leaf has a wrong signature"},
    {"nodes too small", 200, [](std::string& b, std::uint64_t h, std::uint64_t) { store(b, h + 6, 4, 20); },
     "too small"},
    {"records without size", 200, [](std::string& b, std::uint64_t h, std::uint64_t) { store(b, h + 10, 2, 0); },
     "a version 2 B-tree's records have no size"},
    {"root records beyond a node", 200,
     [](std::string& b, std::uint64_t h, std::uint64_t) { store(b, h + 24, 2, 0xFFFF); },
     "a version 2 B-tree node holds more records than fit in it"},
    {"root records one more", 200,
     [](std::string& b, std::uint64_t h, std::uint64_t) { store(b, h + 24, 2, load(b, h + 24, 2) + 1); },
     "a version 2 B-tree"},
    {"total records one more", 200,
     [](std::string& b, std::uint64_t h, std::uint64_t) { store(b, h + 26, 8, load(b, h + 26, 8) + 1); },
     "a version 2 B-tree holds another number of records than its header says"},
    {"records but no root", 200,
     [](std::string& b, std::uint64_t h, std::uint64_t) { store(b, h + 16, 8, ~std::uint64_t{0}); },
     "a version 2 B-tree counts records but has no root node"},
    {"root past the end", 200,
     [](std::string& b, std::uint64_t h, std::uint64_t) { store(b, h + 16, 8, std::uint64_t{1} << 40); },
     "a version 2 B-tree node lies past the end of the file"},
    {"root signature", 200, [](std::string& b, std::uint64_t, std::uint64_t r) { b[r + 1] = 'X'; },
     "a version 2 B-tree internal node has a wrong signature"},
    {"root version", 200, [](std::string& b, std::uint64_t, std::uint64_t r) { b[r + 4] = 7; },
     "a version 2 B-tree node has an unknown version"},
    {"root type", 200, [](std::string& b, std::uint64_t, std::uint64_t r) { b[r + 5] = 5; },
     "a version 2 B-tree node's type differs from its header's"},
    {"child past the end", 200,
     [](std::string& b, std::uint64_t h, std::uint64_t r) {
         // Points the root's second child far past the end of the file.
         store(b, child_pointer(b, h, r, 1), 8, std::uint64_t{1} << 40);
     },
     "a version 2 B-tree node lies past the end of the file"},
    {"child without address", 200,
     [](std::string& b, std::uint64_t h, std::uint64_t r) { store(b, child_pointer(b, h, r, 0), 8, ~std::uint64_t{0}); },
     "a version 2 B-tree node has no address"},
    {"child records beyond a leaf", 200,
     [](std::string& b, std::uint64_t h, std::uint64_t r) { store(b, child_pointer(b, h, r, 0) + 8, 1, 200); },
     "a version 2 B-tree node holds more records than fit in it"},
    {"child records one fewer", 200,
     [](std::string& b, std::uint64_t h, std::uint64_t r) {
         // Lowers the first child's 1-byte record count, so the records found no longer sum to the
         // header's total.
         const auto at = child_pointer(b, h, r, 0) + 8;
         store(b, at, 1, load(b, at, 1) - 1);
     },
     "a version 2 B-tree holds another number of records than its header says"},
    {"child is the root", 200,
     [](std::string& b, std::uint64_t h, std::uint64_t r) { store(b, child_pointer(b, h, r, 0), 8, r); },
     "a version 2 B-tree node is reached twice"},
    {"two pointers to one child", 5000,
     [](std::string& b, std::uint64_t h, std::uint64_t r) {
         // With 5000 links the root sits at depth 2. Its second pointer is given the first one's
         // address, so one node is reached twice.
         const auto first = load(b, child_pointer(b, h, r, 0), 8);
         store(b, child_pointer(b, h, r, 1), 8, first);
     },
     "a version 2 B-tree node is reached twice"},
    {"records below a child one more", 5000,
     [](std::string& b, std::uint64_t h, std::uint64_t r) {
         // Offset 9 skips the 8-byte address and the 1-byte count, reaching the 2-byte count of
         // records below the first child.
         const auto at = child_pointer(b, h, r, 0) + 9;
         store(b, at, 2, load(b, at, 2) + 1);
     },
     "a version 2 B-tree internal node miscounts the records below it"},
};

class Hdf5Btree2Damage : public ::testing::TestWithParam<Damage> {};

TEST_P(Hdf5Btree2Damage, IsRefused) {
    const Damage& damage = GetParam();
    auto group = indexed_group(damage.links);
    const std::uint64_t header = *group.info.order_index;
    // child_pointer's arithmetic assumes 512-byte nodes and 15-byte records, so both are checked
    // before any damage is applied.
    ASSERT_EQ(load(group.bytes, header + 6, 4), 512u);
    ASSERT_EQ(load(group.bytes, header + 10, 2), 15u);
    // The root's address is the header's 8-byte field at offset 16.
    const std::uint64_t root = load(group.bytes, header + 16, 8);
    damage.apply(group.bytes, header, root);
    const auto walked = walk(group.bytes, header);
    ASSERT_FALSE(walked.tree.has_value()) << damage.name;
    EXPECT_NE(walked.tree.error().text.find(damage.text), std::string::npos)
        << damage.name << ": " << walked.tree.error().text;
}

INSTANTIATE_TEST_SUITE_P(Hdf5Table, Hdf5Btree2Damage, ::testing::ValuesIn(kDamages),
                         [](const auto& param_info) {
                             std::string name = param_info.param.name;
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so "header signature" becomes "header_signature".
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace difrak::hdf5
