// The HDF5 reader's structure: superblock, object headers, groups and links, attributes and
// their values, on files the HDF5 library writes in its earliest and latest layouts.

#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hdf5/file.hpp"
#include "hdf5/superblock.hpp"
#include "hdf5/values.hpp"
#include "h5_writer.hpp"

namespace difrak::hdf5 {
namespace {

using testing::H5Writer;
using testing::Layout;

// A file opened from bytes held in memory (the bytes must outlive it).
File open_bytes(const std::string& bytes, ByteSource& source) {
    // The caller owns the source and keeps it alive beside the returned File; tests pass in a
    // memory source made from no bytes, and this assignment replaces it with one over `bytes`.
    source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    auto file = File::open(source);
    // EXPECT rather than ASSERT, since gtest's fatal assertions only compile in functions
    // returning void; when opening fails, the reader's error text is printed.
    EXPECT_TRUE(file) << (file ? "" : file.error().text);
    return std::move(*file);
}

// Each TEST_P below runs once per layout: the earliest, with superblock version 0 or 1 and
// old-style groups, and the latest, with version 3 and version 2 object headers.
class Hdf5File : public ::testing::TestWithParam<Layout> {};

// The name generator gives each instance the layout's name instead of a numeric index, so a
// failure shows which layout broke.
INSTANTIATE_TEST_SUITE_P(Hdf5, Hdf5File, ::testing::Values(Layout::earliest, Layout::latest),
                         [](const ::testing::TestParamInfo<Layout>& p) { return std::string(testing::layout_name(p.param)); });

TEST_P(Hdf5File, SuperblockVersionAndSizesFollowTheLayout) {
    H5Writer w(GetParam());
    w.group("entry");
    const auto bytes = w.bytes();
    ByteSource source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    auto storage = Storage::open(source);
    ASSERT_TRUE(storage);
    auto super = read_superblock(*storage);
    ASSERT_TRUE(super) << super.error().text;
    // Written with default sizes and no user block, both layouts give 8-byte addresses and lengths
    // and a base of 0; only the version differs, 0 for earliest and 3 for latest.
    EXPECT_EQ(super->version, GetParam() == Layout::earliest ? 0u : 3u);
    EXPECT_EQ(super->sizes.offset, 8u);
    EXPECT_EQ(super->sizes.length, 8u);
    EXPECT_EQ(super->base, 0u);
    // Reading the root's object header checks that the superblock's root address points at a
    // header that parses.
    auto header = read_object_header(*storage, super->sizes, super->root_address);
    ASSERT_TRUE(header) << header.error().text;
}

TEST_P(Hdf5File, AUserBlockMovesTheBaseAddress) {
    // Both sizes are powers of two from 512, the only places besides byte 0 where the signature is
    // looked for.
    for (const hsize_t user_block : {512u, 2048u}) {
        H5Writer w(H5Writer::Options{GetParam(), user_block});
        w.group("entry");
        w.doubles("entry/x", {1.5, 2.5});
        auto bytes = w.bytes();
        // Overwriting the user block's start shows the reader never reads it: the signature is
        // found at the user block's end instead.
        bytes.replace(0, 5, "JUNK!");  // the user block is the user's: anything may be there
        ByteSource source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
        auto file = File::open(source);
        ASSERT_TRUE(file) << file.error().text;
        // Addresses inside the file are relative to the base, so the base must equal the user
        // block's size for the path lookup below to land on real headers.
        EXPECT_EQ(file->storage().base(), user_block);
        auto root = file->root();
        ASSERT_TRUE(root) << root.error().text;
        auto x = file->child(*root, "entry/x");
        ASSERT_TRUE(x) << x.error().text;
        // ASSERT on the link kind first, since `object` is only set when the link leads to an
        // object.
        ASSERT_EQ(x->link, Child::Link::object);
        EXPECT_EQ(x->object->kind, Kind::dataset);
    }
}

// Addresses and lengths of 2, 4 and 8 bytes, and superblock version 1 (written where the chunk
// index's K is not the default).
TEST_P(Hdf5File, SizesOfAddressesAndLengthsAndSuperblockVersion1) {
    // chunk_index_k set to 0 leaves the writer's default K; a non-zero value is what makes the
    // earliest layout write superblock version 1.
    struct Case {
        std::size_t offset, length;
        unsigned chunk_index_k;
        unsigned version;  // in the earliest layout
    };
    // One 8/8 case with K 64 and version 1, then version 0 with equal, mixed and the smallest
    // 2-byte sizes, so every field width the reader decodes is met at least once.
    const Case cases[] = {{8, 8, 64, 1}, {4, 4, 0, 0}, {4, 8, 0, 0}, {8, 4, 0, 0}, {2, 2, 0, 0}};
    for (const auto& c : cases) {
        // Tags every failure in this pass with the sizes, e.g. "4/8" for 4-byte addresses and
        // 8-byte lengths.
        SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.length));
        // The options in order: layout, user block size 0, address size, length size, chunk index
        // K.
        H5Writer w(H5Writer::Options{GetParam(), 0, c.offset, c.length, c.chunk_index_k});
        w.group("entry");
        w.doubles("entry/y", {4, 5});
        // A soft link and a variable-length text attribute make the reader resolve a path and
        // follow heap references, both of which hold addresses or lengths of the chosen sizes.
        w.soft("entry/signal", "y");
        w.attribute_texts("entry", "axes", {"x", "y"});
        const auto bytes = w.bytes();
        ByteSource source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
        auto storage = Storage::open(source);
        ASSERT_TRUE(storage);
        auto super = read_superblock(*storage);
        ASSERT_TRUE(super) << super.error().text;
        // The latest layout writes version 3 whatever K is.
        EXPECT_EQ(super->version, GetParam() == Layout::earliest ? c.version : 3u);
        EXPECT_EQ(super->sizes.offset, c.offset);
        EXPECT_EQ(super->sizes.length, c.length);

        auto file = open_bytes(bytes, source);
        auto root = file.root();
        ASSERT_TRUE(root) << root.error().text;
        auto signal = file.child(*root, "entry/signal");
        ASSERT_TRUE(signal) << signal.error().text;
        ASSERT_TRUE(signal->object);
        // Looked up through the soft link, the dataspace is that of entry/y, whose two doubles
        // give dims {2}.
        auto space = file.dataspace(*signal->object);
        ASSERT_TRUE(space);
        EXPECT_EQ(space->dims, (std::vector<std::uint64_t>{2}));
        auto entry = file.child(*root, "entry");
        ASSERT_TRUE(entry && entry->object);
        auto axes = file.attribute(*entry->object, "axes");
        ASSERT_TRUE(axes && *axes);
        // Variable-length strings store references rather than text, so to_texts needs the
        // storage, the address and length sizes and the file's heaps to fetch the 2 strings.
        auto texts = to_texts(file.storage(), file.sizes(), (*axes)->type, (*axes)->stored, 2, &file.heaps());
        ASSERT_TRUE(texts) << texts.error().text;
        EXPECT_EQ(*texts, (std::vector<std::string>{"x", "y"}));
    }
}

// Version 2 headers with and without times, with the attribute phase change values stored, and a
// first block too long for a one-byte size.
TEST(Hdf5ObjectHeader, Version2PrefixFlags) {
    // The latest layout writes version 2 object headers, whose prefix carries the flags checked
    // below.
    H5Writer w(Layout::latest);
    for (const bool times : {false, true}) {
        const hid_t create = H5Pcreate(H5P_GROUP_CREATE);
        // Toggling time tracking per group gives one header with the times field and one without,
        // for the same reader path.
        H5Pset_obj_track_times(create, times);
        // At most 30 attributes stay compact and at least 20 are needed to remain dense; the
        // values differ from the library's defaults, so the header stores them and sets their
        // flag.
        H5Pset_attr_phase_change(create, 30, 20);
        const std::string path = times ? "with_times" : "without_times";
        const hid_t g = H5Gcreate2(w.id(), path.c_str(), H5P_DEFAULT, create, H5P_DEFAULT);
        ASSERT_GE(g, 0);
        H5Gclose(g);
        H5Pclose(create);
        // Twenty attributes with long names push the first chunk past 255 bytes, so its size no
        // longer fits one byte.
        for (int i = 0; i < 20; ++i) {
            const std::int32_t value = i;
            w.attribute(path, "an_attribute_with_a_long_name_" + std::to_string(i), H5T_STD_I32LE, H5T_NATIVE_INT32,
                        {}, &value);
        }
    }
    const auto bytes = w.bytes();
    // An empty memory source only to have something to pass; open_bytes replaces it.
    ByteSource source = ByteSource::memory({});
    auto file = open_bytes(bytes, source);
    auto root = file.root();
    ASSERT_TRUE(root);
    for (const char* path : {"with_times", "without_times"}) {
        auto group = file.child(*root, path);
        ASSERT_TRUE(group && group->object) << path;
        // In a version 2 header the signature takes bytes 0 to 3, the version byte 4, and the
        // flags byte 5.
        const auto& block = group->object->header.blocks.front().bytes();
        ASSERT_GE(block.size(), 6u);
        // Flag bit 0x10 marks stored phase change values, 0x20 stored times, and bits 0x03 give
        // the width of the first chunk's size field, where 0 means one byte.
        EXPECT_EQ(block[5] & 0x10, 0x10) << path << ": phase change values stored";
        EXPECT_EQ((block[5] & 0x20) != 0, std::string(path) == "with_times") << path;
        EXPECT_NE(block[5] & 0x03, 0) << path << ": a size of more than one byte";
        const auto& messages = group->object->header.messages;
        // With a compact limit of 30, all 20 attributes are messages in the header itself, not in
        // dense storage.
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [](const Message& m) { return m.type == message_type::kAttribute; }),
                  20)
            << path << ": compact";
        auto names = file.attribute_names(*group->object, 100);
        ASSERT_TRUE(names) << names.error().text;
        EXPECT_EQ(names->size(), 20u) << path;
        auto last = file.attribute(*group->object, "an_attribute_with_a_long_name_19");
        ASSERT_TRUE(last && *last);
        // Attribute i holds the 32-bit integer i, so the last one, number 19, reads as 19.0.
        auto value = to_doubles((*last)->type, (*last)->stored, 1);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->at(0), 19);
    }
}

TEST(Hdf5Superblock, InputsWithoutTheSignatureAreRefused) {
    // The message for every input where no signature is found; "(byte 0)" is where the search
    // began.
    const std::string no_hdf5 = "not an HDF5 file: no HDF5 signature at byte 0 or at a power of two from 512 (byte 0)";
    // 4106 bytes with the signature at 4096, a power of two, so it is found, but the superblock
    // after it is cut short.
    std::string signature_late(4096 + 10, '\0');
    signature_late.replace(4096, 8, "\x89HDF\r\n\x1a\n");  // at 4096 but cut off after it
    // Byte 700 is not 0 and not a power of two from 512, so this signature is never looked at.
    std::string signature_odd(2000, '\0');
    signature_odd.replace(700, 8, "\x89HDF\r\n\x1a\n");  // not at a power of two
    // Cases in order: empty input, a partial signature, 600 bytes of no signature, a misplaced
    // one, a late one cut short, version 4, version 2 with a 3-byte address size, and version 2
    // with too few bytes after it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", no_hdf5},
        {"\x89HDF", no_hdf5},
        {std::string(600, 'x'), no_hdf5},
        {signature_odd, no_hdf5},
        {signature_late, "the superblock is cut short (byte 4096)"},
        {std::string("\x89HDF\r\n\x1a\n\x04", 9) + std::string(100, '\0'), "the superblock's version 4 is not read"},
        {std::string("\x89HDF\r\n\x1a\n\x02\x03\x08\x00", 12) + std::string(100, '\0'),
         "the superblock is damaged: its sizes of addresses and lengths are not 2, 4 or 8 (byte 0)"},
        {std::string("\x89HDF\r\n\x1a\n\x02\x08\x08\x00", 12) + std::string(20, '\0'), "the superblock is cut short (byte 0)"},
    };
    for (const auto& [bytes, text] : cases) {
        ByteSource source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
        auto file = File::open(source);
        ASSERT_FALSE(file) << text;
        // The texts are compared whole, so a changed message fails here.
        EXPECT_EQ(file.error().text, text);
    }
}

TEST_P(Hdf5File, ChildrenComeByNameOrInCreationOrder) {
    H5Writer w(GetParam());
    w.group("plain");
    // Created out of alphabetical order and with an uppercase name, so the order of the listing
    // shows how it was sorted.
    for (const char* name : {"zeta", "alpha", "Mid", "beta"}) w.group(std::string("plain/") + name);
    // The second argument asks the writer to track creation order for this group's links.
    w.group("ordered", true);
    for (const char* name : {"zeta", "alpha", "Mid", "beta"}) w.group(std::string("ordered/") + name);
    const auto bytes = w.bytes();
    ByteSource source = ByteSource::memory({});
    auto file = open_bytes(bytes, source);
    auto root = file.root();
    ASSERT_TRUE(root) << root.error().text;
    EXPECT_EQ(root->kind, Kind::group);
    auto top = file.children(*root, 100);
    ASSERT_TRUE(top) << top.error().text;
    // "ordered" sorts before "plain", and the root doesn't track creation order, so its children
    // come by name.
    EXPECT_EQ(top->names, (std::vector<std::string>{"ordered", "plain"}));

    auto plain = file.child(*root, "plain");
    ASSERT_TRUE(plain && plain->object);
    auto names = file.children(*plain->object, 100);
    ASSERT_TRUE(names) << names.error().text;
    // Names are compared by byte, and an uppercase 'M' comes before any lowercase letter, so "Mid"
    // leads.
    EXPECT_EQ(names->names, (std::vector<std::string>{"Mid", "alpha", "beta", "zeta"}));
    EXPECT_FALSE(names->creation_order);
    // A limit of 2 cuts the listing after its first two names in the same order, without changing
    // the order.
    auto first_two = file.children(*plain->object, 2);
    ASSERT_TRUE(first_two);
    EXPECT_EQ(first_two->names, (std::vector<std::string>{"Mid", "alpha"}));

    auto ordered = file.child(*root, "ordered");
    ASSERT_TRUE(ordered && ordered->object);
    auto in_order = file.children(*ordered->object, 100);
    ASSERT_TRUE(in_order) << in_order.error().text;
    // With creation order tracked, the links come back in the order they were created, not by
    // name.
    EXPECT_EQ(in_order->names, (std::vector<std::string>{"zeta", "alpha", "Mid", "beta"}));
    EXPECT_TRUE(in_order->creation_order);
}

TEST(Hdf5Groups, AnOldStyleGroupOfManyLinksSpansSeveralTreeNodes) {
    H5Writer w(Layout::earliest);
    w.group("many");
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        // 7919 and 1000 share no factor, so for i below 1000 the names are all distinct and
        // scattered, e.g. i=1 gives g919 and i=2 gives g838.
        const std::string name = "g" + std::to_string(i * 7919 % 1000);
        w.group("many/" + name);
        expected.push_back(name);
    }
    // An old-style group lists its links by name, so the expected names are sorted the same way.
    std::sort(expected.begin(), expected.end());
    const auto bytes = w.bytes();
    ByteSource source = ByteSource::memory({});
    auto file = open_bytes(bytes, source);
    auto root = file.root();
    ASSERT_TRUE(root);
    auto many = file.child(*root, "many");
    ASSERT_TRUE(many && many->object);
    auto names = file.children(*many->object, 1000);
    ASSERT_TRUE(names) << names.error().text;
    EXPECT_EQ(names->names, expected);
    // Looking up the last name in sorted order reaches into the last of the tree's nodes.
    auto last = file.child(*root, "many/" + expected.back());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->link, Child::Link::object);
}

TEST_P(Hdf5File, PathsFollowHardAndSoftLinksAndNameExternalOnes) {
    H5Writer w(GetParam());
    w.group("entry");
    w.group("entry/data");
    w.doubles("entry/data/y", {1, 2, 3});
    w.committed_type("entry/int_type");
    w.soft("entry/absolute", "/entry/data/y");
    w.soft("entry/relative", "data");
    w.soft("entry/chained", "absolute");
    // A soft link to a path that doesn't exist, and below two soft links that point at each other.
    w.soft("entry/dangling", "/nowhere");
    w.group("loops");
    w.soft("loops/a", "b");
    w.soft("loops/b", "a");
    // External links name a file and path; the reader reports them as external without opening the
    // other file.
    w.external("entry/elsewhere", "other.h5", "/entry/y");
    const auto bytes = w.bytes();
    ByteSource source = ByteSource::memory({});
    auto file = open_bytes(bytes, source);
    auto root = file.root();
    ASSERT_TRUE(root);
    auto y = file.child(*root, "entry/data/y");
    ASSERT_TRUE(y) << y.error().text;
    ASSERT_TRUE(y->object);
    // Header addresses tell whether a path reached the very same object as entry/data/y.
    const auto y_address = y->object->header.address;

    struct Case {
        const char* path;
        Child::Link link;
        Kind kind;
        bool is_y;
    };
    // The second case shows a leading slash, an empty component and "." are all skipped; a
    // dangling link, an absent name and a name below a dataset give missing, not an error.
    const Case cases[] = {
        {"entry", Child::Link::object, Kind::group, false},
        {"/entry//data/./y", Child::Link::object, Kind::dataset, true},
        {"entry/absolute", Child::Link::object, Kind::dataset, true},
        {"entry/relative/y", Child::Link::object, Kind::dataset, true},
        {"entry/chained", Child::Link::object, Kind::dataset, true},
        {"entry/int_type", Child::Link::object, Kind::other, false},
        {"entry/dangling", Child::Link::missing, Kind::other, false},
        {"entry/none", Child::Link::missing, Kind::other, false},
        {"entry/data/y/below_a_dataset", Child::Link::missing, Kind::other, false},
        {"entry/elsewhere", Child::Link::external, Kind::other, false},
    };
    for (const auto& c : cases) {
        auto child = file.child(*root, c.path);
        ASSERT_TRUE(child) << c.path << ": " << child.error().text;
        EXPECT_EQ(child->link, c.link) << c.path;
        // Only object links carry an object whose kind and address can be checked.
        if (c.link != Child::Link::object) continue;
        EXPECT_EQ(child->object->kind, c.kind) << c.path;
        EXPECT_EQ(child->object->header.address == y_address, c.is_y) << c.path;
    }
    if (GetParam() == Layout::earliest) {
        // Soft links alone leave an old-style group: their paths are in its local heap.
        auto loops = file.child(*root, "loops");
        ASSERT_TRUE(loops && loops->object);
        // In the earliest layout a group holding only soft links still gets a symbol table
        // message, since the link paths live in its local heap.
        EXPECT_NE(loops->object->header.find(message_type::kSymbolTable), nullptr);
    }
    auto loop = file.child(*root, "loops/a");
    // A loop gives an error rather than missing, once the chain passes 16 soft links.
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().text, "a chain of soft links is longer than 16 links");

    // y was written as doubles, so its datatype is an 8-byte float and its dataspace has one
    // dimension of 3.
    auto type = file.datatype(*y->object);
    ASSERT_TRUE(type) << type.error().text;
    EXPECT_EQ(type->type_class, TypeClass::floating);
    EXPECT_EQ(type->size, 8u);
    auto space = file.dataspace(*y->object);
    ASSERT_TRUE(space) << space.error().text;
    EXPECT_EQ(space->dims, (std::vector<std::uint64_t>{3}));
}

// A dataset of a committed datatype names the type's object header instead of holding it.
TEST_P(Hdf5File, ACommittedDatatypeIsFollowedForADataset) {
    H5Writer w(GetParam());
    // A copy, because a predefined type like H5T_STD_I16BE is read-only and can't be committed.
    const hid_t committed = H5Tcopy(H5T_STD_I16BE);
    ASSERT_GE(H5Tcommit2(w.id(), "counts_type", committed, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), 0);
    const hsize_t n = 4;
    const hid_t space = H5Screate_simple(1, &n, nullptr);
    const hid_t d = H5Dcreate2(w.id(), "counts", committed, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(d, 0);
    const std::int16_t one = 1;
    const hid_t scalar = H5Screate(H5S_SCALAR);
    // The attribute uses the committed type too, so its datatype message is shared instead of held
    // inline.
    const hid_t a = H5Acreate2(d, "of_committed_type", committed, scalar, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(a, 0);
    H5Awrite(a, H5T_NATIVE_INT16, &one);
    H5Aclose(a);
    H5Sclose(scalar);
    H5Dclose(d);
    H5Sclose(space);
    H5Tclose(committed);
    const auto bytes = w.bytes();
    ByteSource source = ByteSource::memory({});
    auto file = open_bytes(bytes, source);
    auto root = file.root();
    ASSERT_TRUE(root);
    auto counts = file.child(*root, "counts");
    ASSERT_TRUE(counts && counts->object);
    EXPECT_EQ(counts->object->kind, Kind::dataset);
    auto type = file.datatype(*counts->object);
    ASSERT_TRUE(type) << type.error().text;
    // The dataset's type is read from the committed type's object header: a 2-byte big-endian
    // fixed-point type.
    EXPECT_EQ(type->type_class, TypeClass::fixed);
    EXPECT_EQ(type->size, 2u);
    EXPECT_TRUE(type->big_endian);
    auto attribute = file.attribute(*counts->object, "of_committed_type");
    // For an attribute a shared datatype is refused with a text instead of being misread.
    ASSERT_FALSE(attribute);
    EXPECT_EQ(attribute.error().text, "an attribute's shared datatype or dataspace is not read");
}

// Every attribute type a NeXus file uses, read as numbers or texts.
TEST_P(Hdf5File, AttributesOfEachTypeReadAsNumbersOrTexts) {
    H5Writer w(GetParam());
    // Eight at most on one object: more would be kept in dense storage in the latest layout.
    w.group("numbers");
    w.group("texts");
    const std::int32_t i32 = -123456;
    const std::int16_t i16[] = {-2, 300, 32767};
    // The largest 64-bit value; as a double it rounds to 2^64, and the expected literal rounds the
    // same way, so the two compare equal.
    const std::uint64_t u64 = 18446744073709551615u;
    const std::uint8_t u8[] = {0, 255};
    const float f32 = 0.25f;
    const double f64[] = {1.5, -2e300, 0};
    w.attribute("numbers", "i32", H5T_STD_I32LE, H5T_NATIVE_INT32, {}, &i32);
    w.attribute("numbers", "i16be", H5T_STD_I16BE, H5T_NATIVE_INT16, {3}, i16);
    w.attribute("numbers", "u64", H5T_STD_U64LE, H5T_NATIVE_UINT64, {}, &u64);
    w.attribute("numbers", "u8", H5T_STD_U8LE, H5T_NATIVE_UINT8, {2}, u8);
    w.attribute("numbers", "f32be", H5T_IEEE_F32BE, H5T_NATIVE_FLOAT, {}, &f32);
    w.attribute("numbers", "f64", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {3}, f64);
    const std::int32_t grid[2][3] = {{1, 2, 3}, {4, 5, 6}};
    w.attribute("numbers", "grid", H5T_STD_I32LE, H5T_NATIVE_INT32, {2, 3}, grid);
    // Bools are written as an enumeration of FALSE and TRUE, read as their numbers 1, 0 and 1.
    w.attribute_bools("numbers", "flags", {1, 0, 1});
    // Fixed-length texts with each padding kind: "deg" in 8 null-terminated bytes, "counts" in 10
    // null-padded ones, "mm" in 6 space-padded ones; each reads back without its padding.
    w.attribute_fixed_text("texts", "nullterm", "deg", 8, H5T_STR_NULLTERM);
    w.attribute_fixed_text("texts", "nullpad", "counts", 10, H5T_STR_NULLPAD);
    w.attribute_fixed_text("texts", "spacepad", "mm", 6, H5T_STR_SPACEPAD);
    // The trailing true writes a scalar dataspace instead of an array of one.
    w.attribute_texts("texts", "vlen_scalar", {"NXentry"}, true);
    // An empty string and a non-ASCII one check that variable-length texts keep their bytes and
    // lengths.
    w.attribute_texts("texts", "vlen_array", {"two_theta", "", "Intensität"});
    const auto bytes = w.bytes();
    ByteSource source = ByteSource::memory({});
    auto file = open_bytes(bytes, source);
    auto root = file.root();
    ASSERT_TRUE(root);
    auto numbers_group = file.child(*root, "numbers");
    auto texts_group = file.child(*root, "texts");
    ASSERT_TRUE(numbers_group && numbers_group->object && texts_group && texts_group->object);

    const std::vector<std::pair<std::string, std::vector<double>>> numbers = {
        {"i32", {-123456}},        {"i16be", {-2, 300, 32767}},     {"u64", {18446744073709551615.0}},
        {"u8", {0, 255}},          {"f32be", {0.25}},               {"f64", {1.5, -2e300, 0}},
        {"grid", {1, 2, 3, 4, 5, 6}}, {"flags", {1, 0, 1}},
    };
    for (const auto& [name, expected] : numbers) {
        auto attribute = file.attribute(*numbers_group->object, name);
        ASSERT_TRUE(attribute) << name << ": " << attribute.error().text;
        ASSERT_TRUE(attribute->has_value()) << name;
        const auto& a = **attribute;
        EXPECT_TRUE(is_number(a.type)) << name;
        EXPECT_FALSE(is_string(a.type)) << name;
        // The element count is the product of the dimensions, e.g. 6 for the 2 by 3 grid and 1 for
        // a scalar.
        auto values = to_doubles(a.type, a.stored, *a.space.count());
        ASSERT_TRUE(values) << name << ": " << values.error().text;
        EXPECT_EQ(*values, expected) << name;
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> texts = {
        {"nullterm", {"deg"}},       {"nullpad", {"counts"}},
        {"spacepad", {"mm"}},        {"vlen_scalar", {"NXentry"}},
        {"vlen_array", {"two_theta", "", "Intensität"}},
    };
    for (const auto& [name, expected] : texts) {
        auto attribute = file.attribute(*texts_group->object, name);
        ASSERT_TRUE(attribute) << name << ": " << attribute.error().text;
        ASSERT_TRUE(attribute->has_value()) << name;
        const auto& a = **attribute;
        EXPECT_TRUE(is_string(a.type)) << name;
        auto values = to_texts(file.storage(), file.sizes(), a.type, a.stored, *a.space.count(), &file.heaps());
        ASSERT_TRUE(values) << name << ": " << values.error().text;
        EXPECT_EQ(*values, expected) << name;
    }
    auto bools = file.attribute(*numbers_group->object, "flags");
    ASSERT_TRUE(bools && *bools);
    EXPECT_EQ((*bools)->type.type_class, TypeClass::enumeration);
    // The enumeration's member names are kept in the order of their values, FALSE for 0 and TRUE
    // for 1.
    EXPECT_EQ((*bools)->type.member_names, (std::vector<std::string>{"FALSE", "TRUE"}));

    // An absent attribute gives success with an empty value, so a missing name is told apart from
    // a read failure.
    auto none = file.attribute(*numbers_group->object, "absent");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    auto names = file.attribute_names(*texts_group->object, 100);
    ASSERT_TRUE(names);
    // Compact attributes come back in the order they were written, not sorted by name.
    EXPECT_EQ(*names, (std::vector<std::string>{"nullterm", "nullpad", "spacepad", "vlen_scalar", "vlen_array"}));
}

// More than 8 links or attributes: the latest layout, and any group that tracks creation order,
// keeps them in dense storage.
TEST_P(Hdf5File, ManyLinksAndAttributesAreReadFromDenseStorage) {
    H5Writer w(GetParam());
    w.group("by_name");
    // This group tracks creation order, which sends its links to dense storage in both layouts.
    w.group("by_order", true);
    std::vector<std::string> created;
    for (int i = 0; i < 40; ++i) {
        // 37 and 40 share no factor, so the 40 names are distinct and out of order: i=1 gives
        // link_37, i=2 gives link_34.
        const std::string name = "link_" + std::to_string(i * 37 % 40);
        created.push_back(name);
        w.group("by_name/" + name);
        w.group("by_order/" + name);
        const double value = i;
        // Forty attributes, more than eight, on one group, each holding its loop index as a
        // double.
        w.attribute("by_name", name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {}, &value);
    }
    w.soft("by_order/soft", "/by_name/link_3");
    // "soft" joins the creation order last, and only by_order has it.
    created.push_back("soft");
    const auto bytes = w.bytes();
    ByteSource source = ByteSource::memory({});
    auto file = open_bytes(bytes, source);
    auto root = file.root();
    ASSERT_TRUE(root);
    auto by_name = file.child(*root, "by_name");
    auto by_order = file.child(*root, "by_order");
    ASSERT_TRUE(by_name && by_name->object && by_order && by_order->object);

    auto sorted = created;
    // by_name has no soft link, so "soft" is dropped before sorting its expected names.
    sorted.pop_back();
    std::sort(sorted.begin(), sorted.end());
    auto names = file.children(*by_name->object, 1000);
    ASSERT_TRUE(names) << names.error().text;
    EXPECT_EQ(names->names, sorted);
    auto ordered = file.children(*by_order->object, 1000);
    ASSERT_TRUE(ordered) << ordered.error().text;
    EXPECT_EQ(ordered->names, created);
    EXPECT_TRUE(ordered->creation_order);
    // A limit of 3 keeps the first three created: link_0, link_37, link_34.
    auto first = file.children(*by_order->object, 3);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->names, std::vector<std::string>(created.begin(), created.begin() + 3));

    auto through_soft = file.child(*root, "by_order/soft");
    auto direct = file.child(*root, "by_name/link_3");
    ASSERT_TRUE(through_soft && through_soft->object && direct && direct->object);
    // The soft link in dense storage resolves to the same header as the direct path.
    EXPECT_EQ(through_soft->object->header.address, direct->object->header.address);

    // i runs 0, 13, 26, 39, naming link_0, link_1, link_2 and link_3 since 13*37 % 40 is 1, and so
    // on; each attribute holds its i.
    for (int i = 0; i < 40; i += 13) {
        const std::string name = "link_" + std::to_string(i * 37 % 40);
        auto attribute = file.attribute(*by_name->object, name);
        ASSERT_TRUE(attribute && *attribute) << name;
        auto value = to_doubles((*attribute)->type, (*attribute)->stored, 1);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->at(0), i) << name;
    }
    auto all = file.attribute_names(*by_name->object, 1000);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 40u);
}

TEST(Hdf5Values, NumbersOfEachWidthAndByteOrder) {
    struct Case {
        TypeClass type_class;
        std::uint32_t size;
        bool big_endian, is_signed;
        std::vector<unsigned char> stored;
        double expected;
    };
    // IEEE layouts: the sign in the top bit, then 11 exponent and 52 mantissa bits for 8 bytes, 8
    // and 23 for 4, and 5 and 10 for 2.
    const auto floating = [](std::uint32_t size) {
        Datatype t;
        t.type_class = TypeClass::floating;
        t.size = size;
        t.sign_bit = static_cast<std::uint8_t>(8 * size - 1);
        t.exponent_bits = size == 8 ? 11 : size == 4 ? 8 : 5;
        t.mantissa_bits = size == 8 ? 52 : size == 4 ? 23 : 10;
        return t;
    };
    // Worked cases: FF FF FE big-endian signed is -2; 01 00 80 little-endian unsigned is 0x800001,
    // i.e. 8388609; the half C1 00 has sign 1, exponent 16-15=1 and mantissa 0.25, so -1.25*2 =
    // -2.5.
    const Case cases[] = {
        {TypeClass::fixed, 1, false, true, {0xFF}, -1},
        {TypeClass::fixed, 3, true, true, {0xFF, 0xFF, 0xFE}, -2},
        {TypeClass::fixed, 3, false, false, {0x01, 0x00, 0x80}, 8388609},
        {TypeClass::fixed, 8, true, true, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD}, -3},
        {TypeClass::floating, 2, false, true, {0x00, 0x3C}, 1.0},
        {TypeClass::floating, 2, true, true, {0xC1, 0x00}, -2.5},
        {TypeClass::floating, 4, true, true, {0x3F, 0xC0, 0x00, 0x00}, 1.5},
        {TypeClass::floating, 8, false, true, {0, 0, 0, 0, 0, 0, 0x24, 0x40}, 10.0},
    };
    for (const auto& c : cases) {
        // Fixed-point cases start from a default Datatype, as they need no exponent or mantissa
        // fields.
        Datatype t = c.type_class == TypeClass::floating ? floating(c.size) : Datatype{};
        t.type_class = c.type_class;
        t.size = c.size;
        t.big_endian = c.big_endian;
        t.is_signed = c.is_signed;
        auto values = to_doubles(t, c.stored, 1);
        ASSERT_TRUE(values) << values.error().text;
        EXPECT_EQ(values->at(0), c.expected) << c.size;
        // Two elements need twice the bytes given, so the read must fail rather than run past the
        // buffer.
        EXPECT_FALSE(to_doubles(t, c.stored, 2)) << "two elements from one element's bytes";
    }
}

}  // namespace
}  // namespace difrak::hdf5
