// Dense storage: the link and attribute messages of objects the HDF5 library wrote with many of
// them, compared with the library's own listing; the real NeXus files' dense groups.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "dense_fixtures.hpp"
#include "hdf5/attribute.hpp"
#include "hdf5/dense.hpp"

namespace difrak::hdf5 {
namespace {

using testing::attribute_name;
using testing::attribute_value;
using testing::dense_attributes;
using testing::dense_group;
using testing::dense_info;
using testing::library_attribute_names;
using testing::library_link_names;
using testing::link_name;
using testing::load;
using testing::write_file;

using Messages = std::expected<std::vector<std::vector<unsigned char>>, Failure>;

Messages messages(const std::string& bytes, std::uint64_t heap, std::uint64_t name_index, std::size_t limit = 100000,
                  Sizes sizes = {}) {
    auto source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    auto storage = Storage::open(source);
    EXPECT_TRUE(storage.has_value());
    return dense_messages(*storage, sizes, heap, name_index, limit);
}

template <class Name>
std::set<std::string> names_of(const std::vector<std::vector<unsigned char>>& list, Name name) {
    std::set<std::string> names;
    for (const auto& message : list) names.insert(name(message));
    return names;
}

class Hdf5DenseLinks : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(Hdf5DenseLinks, GivesEveryLinkMessage) {
    const auto [count, creation_order] = GetParam();
    std::set<std::string> created;
    const auto written =
        write_file([&](hid_t file) { created = dense_group(file, "/g", count, creation_order); }, {"/g"});
    const auto info = dense_info(written.bytes, written.addresses.at("/g"), message_type::kLinkInfo);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->order_index.has_value(), creation_order);

    const auto list = messages(written.bytes, info->heap, info->name_index);
    ASSERT_TRUE(list.has_value()) << list.error().text;
    EXPECT_EQ(list->size(), static_cast<std::size_t>(count));
    const auto names = names_of(*list, link_name);
    EXPECT_EQ(names, created);
    EXPECT_EQ(names, library_link_names(written.bytes, "/g"));
}

INSTANTIATE_TEST_SUITE_P(Hdf5Sizes, Hdf5DenseLinks,
                         ::testing::Combine(::testing::Values(20, 200, 5000), ::testing::Bool()));

// Small attributes, and large ones whose heap grows past its rows of direct blocks into
// indirect blocks below the root.
class Hdf5DenseAttributes : public ::testing::TestWithParam<std::tuple<int, std::size_t>> {};

TEST_P(Hdf5DenseAttributes, GivesEveryAttributeMessage) {
    const auto [count, size] = GetParam();
    std::set<std::string> created;
    const auto written = write_file([&](hid_t file) { created = dense_attributes(file, "/a", count, size); }, {"/a"});
    const auto info = dense_info(written.bytes, written.addresses.at("/a"), message_type::kAttributeInfo);
    ASSERT_TRUE(info.has_value());

    const auto list = messages(written.bytes, info->heap, info->name_index);
    ASSERT_TRUE(list.has_value()) << list.error().text;
    ASSERT_EQ(list->size(), static_cast<std::size_t>(count));
    const auto names = names_of(*list, attribute_name);
    EXPECT_EQ(names, created);
    EXPECT_EQ(names, library_attribute_names(written.bytes, "/a"));
    // Each attribute's value: every byte of the object was read from its place.
    for (const auto& message : *list) {
        const auto attribute = parse_attribute(message, Sizes{}, 0);
        ASSERT_TRUE(attribute.has_value()) << attribute.error().text;
        EXPECT_EQ(attribute->attribute.stored, attribute_value(std::stoi(attribute->name.substr(5)), size))
            << attribute->name;
    }
}

INSTANTIATE_TEST_SUITE_P(Hdf5Sizes, Hdf5DenseAttributes,
                         ::testing::Values(std::tuple{30, std::size_t{4}}, std::tuple{300, std::size_t{4000}}));

TEST(Hdf5Dense, TheLargeAttributesReachIndirectBlocksBelowTheRoot) {
    const auto written = write_file([&](hid_t file) { dense_attributes(file, "/a", 300, 4000); }, {"/a"});
    const auto info = dense_info(written.bytes, written.addresses.at("/a"), message_type::kAttributeInfo);
    ASSERT_TRUE(info.has_value());
    // The heap header: starting block size at 112, largest direct block at 120, root rows at 140.
    const auto start = load(written.bytes, info->heap + 112, 8);
    const auto most_direct = load(written.bytes, info->heap + 120, 8);
    const auto root_rows = load(written.bytes, info->heap + 140, 2);
    const auto direct_rows = static_cast<std::uint64_t>(std::countr_zero(most_direct) - std::countr_zero(start) + 2);
    EXPECT_GT(root_rows, direct_rows);
}

TEST(Hdf5Dense, StopsAtTheLimit) {
    const auto written = write_file([&](hid_t file) { dense_group(file, "/g", 200, false); }, {"/g"});
    const auto info = dense_info(written.bytes, written.addresses.at("/g"), message_type::kLinkInfo);
    ASSERT_TRUE(info.has_value());
    for (const std::size_t limit : {0, 1, 7, 199, 200, 201}) {
        const auto list = messages(written.bytes, info->heap, info->name_index, limit);
        ASSERT_TRUE(list.has_value()) << list.error().text;
        EXPECT_EQ(list->size(), std::min<std::size_t>(limit, 200)) << limit;
    }
}

TEST(Hdf5Dense, NoIndexNamesNoMessages) {
    const auto written = write_file([&](hid_t file) { dense_group(file, "/g", 20, false); }, {"/g"});
    const auto info = dense_info(written.bytes, written.addresses.at("/g"), message_type::kLinkInfo);
    ASSERT_TRUE(info.has_value());
    const auto list = messages(written.bytes, info->heap, ~std::uint64_t{0});
    ASSERT_TRUE(list.has_value()) << list.error().text;
    EXPECT_TRUE(list->empty());
}

// Indexes of other kinds than link or attribute names, and a heap that is no heap.
TEST(Hdf5Dense, RefusesWhatIsNoNameIndex) {
    const auto written = write_file([&](hid_t file) { dense_group(file, "/g", 20, true); }, {"/g"});
    const auto info = dense_info(written.bytes, written.addresses.at("/g"), message_type::kLinkInfo);
    ASSERT_TRUE(info.has_value());
    const struct {
        std::uint64_t heap, index;
        const char* text;
    } cases[] = {
        {info->heap, *info->order_index, "a name index is a version 2 B-tree of another type"},
        {info->heap, info->heap, "a version 2 B-tree header has a wrong signature"},
        {info->name_index, info->name_index, "a fractal heap header has a wrong signature"},
        {~std::uint64_t{0}, info->name_index, "a fractal heap has no address"},
    };
    for (const auto& c : cases) {
        const auto list = messages(written.bytes, c.heap, c.index);
        ASSERT_FALSE(list.has_value()) << c.text;
        EXPECT_NE(list.error().text.find(c.text), std::string::npos) << list.error().text;
    }
}

TEST(Hdf5Dense, RefusesAttributesInTheSharedTable) {
    auto written = write_file([&](hid_t file) { dense_attributes(file, "/a", 20, 4); }, {"/a"});
    const auto info = dense_info(written.bytes, written.addresses.at("/a"), message_type::kAttributeInfo);
    ASSERT_TRUE(info.has_value());
    // The root leaf's first record: heap ID (8 bytes), then the message's flags.
    const auto root = load(written.bytes, info->name_index + 16, 8);
    ASSERT_EQ(load(written.bytes, info->name_index + 12, 2), 0u);
    written.bytes[root + 6 + 8] = 0x02;
    const auto list = messages(written.bytes, info->heap, info->name_index);
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().text, "attributes kept in the shared message table are not read");
}

// Every prefix of a file gives all the links or a failure of what lies past its end.
TEST(Hdf5Dense, TruncatedFilesAreRefused) {
    const auto written = write_file([&](hid_t file) { dense_group(file, "/g", 200, true); }, {"/g"});
    const auto info = dense_info(written.bytes, written.addresses.at("/g"), message_type::kLinkInfo);
    ASSERT_TRUE(info.has_value());
    for (std::size_t size = 0; size < written.bytes.size(); size += 7) {
        const auto list = messages(written.bytes.substr(0, size), info->heap, info->name_index);
        if (list) {
            EXPECT_EQ(list->size(), 200u) << size;  // a prefix that holds every structure read
        } else {
            EXPECT_NE(list.error().text.find("lies past the end of the file"), std::string::npos)
                << size << ": " << list.error().text;
        }
    }
    const auto whole = messages(written.bytes, info->heap, info->name_index);
    ASSERT_TRUE(whole.has_value()) << whole.error().text;
    EXPECT_EQ(whole->size(), 200u);
}

// Changes each of the bytes `positions` gives in turn and lists the messages: `count` of them or
// a failure, never a crash nor a loop. Returns how many changes were refused.
template <class Positions>
std::size_t change_bytes(std::string bytes, const testing::DenseAddresses& info, std::size_t count,
                         Positions positions) {
    std::size_t refused = 0;
    positions([&](std::size_t at) {
        const char kept = bytes[at];
        bytes[at] = static_cast<char>(kept ^ (at % 2 ? 0xFF : 0x01));
        const auto list = messages(bytes, info.heap, info.name_index);
        bytes[at] = kept;
        if (list) {
            EXPECT_EQ(list->size(), count) << at;
            for (const auto& message : *list) EXPECT_FALSE(message.empty()) << at;
        } else {
            EXPECT_FALSE(list.error().text.empty()) << at;
            ++refused;
        }
    });
    return refused;
}

TEST(Hdf5Dense, ChangedBytesGiveMessagesOrAFailure) {
    const auto written = write_file([&](hid_t file) { dense_group(file, "/g", 200, true); }, {"/g"});
    const auto info = dense_info(written.bytes, written.addresses.at("/g"), message_type::kLinkInfo);
    ASSERT_TRUE(info.has_value());
    // Every byte of the first 2 KiB from the heap's header (the headers, the trees' roots, the
    // heap's root block), every 11th elsewhere.
    const auto refused = change_bytes(written.bytes, *info, 200, [&](const auto& change) {
        for (std::size_t at = 0; at < written.bytes.size(); at += at >= info->heap && at < info->heap + 2048 ? 1 : 11)
            change(at);
    });
    EXPECT_GT(refused, 0u);
}

// The same of the heap whose root has indirect blocks below it: its header and both levels of
// indirect blocks.
TEST(Hdf5Dense, ChangedBytesOfNestedIndirectBlocksGiveMessagesOrAFailure) {
    const auto written = write_file([&](hid_t file) { dense_attributes(file, "/a", 300, 4000); }, {"/a"});
    const auto info = dense_info(written.bytes, written.addresses.at("/a"), message_type::kAttributeInfo);
    ASSERT_TRUE(info.has_value());
    const auto& bytes = written.bytes;
    // Heap header fields: table width 110, starting block size 112, largest direct block 120,
    // heap size in bits 128, root address 132, root rows 140.
    const auto width = load(bytes, info->heap + 110, 2), rows = load(bytes, info->heap + 140, 2);
    const auto direct_rows = static_cast<std::uint64_t>(std::countr_zero(load(bytes, info->heap + 120, 8)) -
                                                        std::countr_zero(load(bytes, info->heap + 112, 8)) + 2);
    ASSERT_GT(rows, direct_rows);
    const auto root = load(bytes, info->heap + 132, 8);
    const auto entries = root + 4 + 1 + 8 + (load(bytes, info->heap + 128, 2) + 7) / 8;
    const auto child = load(bytes, entries + 8 * direct_rows * width, 8);
    const auto refused = change_bytes(bytes, *info, 300, [&](const auto& change) {
        for (std::uint64_t at = info->heap; at < info->heap + 146; ++at) change(at);
        for (std::uint64_t at = root; at < entries + 8 * rows * width + 4; ++at) change(at);
        for (std::uint64_t at = child; at < child + 256; ++at) change(at);
    });
    EXPECT_GT(refused, 0u);
}

// Every group of a real file whose links are in dense storage: its link messages name what the
// library lists.
TEST(Hdf5Dense, RealFileGroups) {
    DIFRAK_REAL_FILE(path, "nexus/plaid_maxiv_scan-0100_1D_demo_NXazint1d.h5");
    const std::string bytes = ::difrak::testing::slurp(path);
    ASSERT_EQ(bytes[8], 0);  // a superblock of version 0: the sizes of addresses and lengths follow
    const Sizes sizes{static_cast<unsigned>(bytes[13]), static_cast<unsigned>(bytes[14])};
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    std::vector<std::pair<std::string, std::uint64_t>> groups;
    H5Ovisit2(
        file, H5_INDEX_NAME, H5_ITER_INC,
        [](hid_t, const char* name, const H5O_info_t* info, void* out) -> herr_t {
            if (info->type == H5O_TYPE_GROUP)
                static_cast<std::vector<std::pair<std::string, std::uint64_t>>*>(out)->emplace_back(
                    std::string("/") + name, info->addr);
            return 0;
        },
        &groups, H5O_INFO_BASIC);
    H5Fclose(file);

    int dense = 0;
    for (const auto& [group, address] : groups) {
        const auto info = dense_info(bytes, address, message_type::kLinkInfo, sizes);
        if (!info || undefined_address(info->name_index, sizes.offset)) continue;
        ++dense;
        const auto list = messages(bytes, info->heap, info->name_index, 100000, sizes);
        ASSERT_TRUE(list.has_value()) << group << ": " << list.error().text;
        EXPECT_EQ(names_of(*list, link_name), library_link_names(bytes, group)) << group;
    }
    EXPECT_EQ(dense, 2);
}

}  // namespace
}  // namespace difrak::hdf5
