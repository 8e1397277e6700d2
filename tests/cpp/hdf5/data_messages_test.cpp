// The messages a dataset's elements are read by (data layout, filter pipeline, fill value), from
// bytes built here, and the filters undone on bytes made here.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "hdf5/checksum.hpp"
#include "hdf5/fill_value.hpp"
#include "hdf5/filters.hpp"
#include "hdf5/layout.hpp"

namespace difrak::hdf5 {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes le(std::uint64_t value, unsigned n) {
    Bytes out;
    for (unsigned i = 0; i < n; ++i) out.push_back(i < 8 ? static_cast<unsigned char>(value >> (8 * i)) : 0);
    return out;
}
const Bytes kNowhere = le(~std::uint64_t{0}, 8);

// Each block below checks one layout version and class against byte layouts spelled out field by
// field in its comment.
TEST(Hdf5Layout, ReadsEachVersionAndClass) {
    {  // version 1, contiguous: the dimensions (the dataspace has them) are passed over
        // Bytes: version 1, dimensionality 2, class 1, five reserved bytes, an 8-byte address of
        // 4096, then the 4-byte dimensions 3 and 5. No storage size field follows, which is why
        // has_size stays false.
        const auto layout = parse_layout(Bytes{1, 2, 1, 0, 0, 0, 0, 0} + le(4096, 8) + le(3, 4) + le(5, 4), {}, 0);
        ASSERT_TRUE(layout) << layout.error().text;
        EXPECT_EQ(layout->kind, LayoutClass::contiguous);
        EXPECT_TRUE(layout->allocated);
        EXPECT_EQ(layout->address, 4096u);
        EXPECT_FALSE(layout->has_size);
    }
    {  // version 2, compact
        // Version 2, one dimension, class 0 and reserved bytes, then the dimension 3. A 4-byte
        // data size of 3 follows, then the three data bytes themselves.
        const Bytes body = Bytes{2, 1, 0, 0, 0, 0, 0, 0} + le(3, 4) + le(3, 4) + Bytes{'a', 'b', 'c'};
        const auto layout = parse_layout(body, {}, 0);  // the compact bytes stay in `body`
        ASSERT_TRUE(layout) << layout.error().text;
        EXPECT_EQ(layout->kind, LayoutClass::compact);
        EXPECT_EQ(Bytes(layout->compact.begin(), layout->compact.end()), (Bytes{'a', 'b', 'c'}));
    }
    {  // version 1, chunked: the last size is the element's
        // With dimensionality 3 and class 2, three 4-byte sizes follow the address 800. The first
        // two, 4 and 5, are the chunk's extent, and the last, 8, is the element size.
        const auto layout =
            parse_layout(Bytes{1, 3, 2, 0, 0, 0, 0, 0} + le(800, 8) + le(4, 4) + le(5, 4) + le(8, 4), {}, 0);
        ASSERT_TRUE(layout) << layout.error().text;
        EXPECT_EQ(layout->kind, LayoutClass::chunked);
        EXPECT_EQ(layout->index, ChunkIndexKind::btree1);
        EXPECT_EQ(layout->chunk, (std::vector<std::uint64_t>{4, 5}));
        EXPECT_EQ(layout->element_size, 8u);
    }
    {  // version 3, contiguous never written
        // A version 3 contiguous message holds an address and an 8-byte size. An address with
        // every bit set reads as not allocated, while the size 64 is still kept.
        const auto layout = parse_layout(Bytes{3, 1} + kNowhere + le(64, 8), {}, 0);
        ASSERT_TRUE(layout) << layout.error().text;
        EXPECT_FALSE(layout->allocated);
        EXPECT_EQ(layout->size, 64u);
    }
    {  // version 3, addresses and lengths of 4 bytes
        // With Sizes{4, 4}, the address takes 4 bytes instead of 8. Dimensionality 2 gives the
        // sizes 7 and 2, of which only 7 is the chunk's extent.
        const auto layout = parse_layout(Bytes{3, 2, 2} + le(900, 4) + le(7, 4) + le(2, 4), Sizes{4, 4}, 0);
        ASSERT_TRUE(layout) << layout.error().text;
        EXPECT_EQ(layout->address, 900u);
        EXPECT_EQ(layout->chunk, (std::vector<std::uint64_t>{7}));
    }
    {  // version 4, a single filtered chunk: its size and filter mask
        // Bytes: version 4, class 2, flags 2 (a filtered single chunk), then 3 dimensions each
        // stored in 2 bytes (10, 20 and the element size 4). Index type 1 follows, then the
        // chunk's 8-byte filtered size, its 4-byte filter mask and its address.
        const auto layout =
            parse_layout(Bytes{4, 2, 2, 3, 2} + le(10, 2) + le(20, 2) + le(4, 2) + Bytes{1} + le(123, 8) + le(5, 4) + le(7000, 8), {}, 0);
        ASSERT_TRUE(layout) << layout.error().text;
        EXPECT_EQ(layout->index, ChunkIndexKind::single);
        EXPECT_EQ(layout->chunk, (std::vector<std::uint64_t>{10, 20}));
        EXPECT_EQ(layout->element_size, 4u);
        EXPECT_TRUE(layout->single_filtered);
        EXPECT_EQ(layout->single_size, 123u);
        EXPECT_EQ(layout->single_mask, 5u);
        EXPECT_EQ(layout->address, 7000u);
    }
    {  // version 4, an extensible array's shape; edge chunks unfiltered
        // Flags 1 marks edge chunks as unfiltered. There are 2 dimensions of 1 byte each: 6, then
        // the element size 8. Index type 4 is followed by its five one-byte parameters in order,
        // then the 8-byte address.
        const auto layout = parse_layout(Bytes{4, 2, 1, 2, 1, 6, 8, 4, 32, 4, 16, 4, 10} + le(5000, 8), {}, 0);
        ASSERT_TRUE(layout) << layout.error().text;
        EXPECT_EQ(layout->index, ChunkIndexKind::extensible_array);
        EXPECT_TRUE(layout->unfiltered_edges);
        EXPECT_EQ(layout->extensible.max_bits, 32);
        EXPECT_EQ(layout->extensible.index_elements, 4);
        EXPECT_EQ(layout->extensible.min_pointers, 16);
        EXPECT_EQ(layout->extensible.min_elements, 4);
        EXPECT_EQ(layout->extensible.page_bits, 10);
        EXPECT_EQ(layout->address, 5000u);
    }
}

TEST(Hdf5Layout, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        Bytes body;
        std::string text;
    };
    // Each body must be refused with exactly its text. The 40 passed in as the message's position
    // appears as "(byte 40)" in every text except the version and virtual ones. Class 3 under
    // version 1 gets the plain class error, not the virtual one.
    const std::vector<Case> cases = {
        {"virtual", Bytes{4, 3} + le(100, 8) + le(0, 4), "the dataset is a virtual dataset, whose values other files hold"},
        {"version 6", Bytes{6, 1} + le(0, 16), "a data layout message of version 6 is not read"},
        {"class 4", Bytes{3, 4, 0, 0}, "a data layout message has class 4 (byte 40)"},
        {"cut short", Bytes{3, 1, 0, 0, 0}, "a data layout message is cut short (byte 40)"},
        {"empty", Bytes{}, "a data layout message is cut short (byte 40)"},
        {"compact data past the message", Bytes{3, 0} + le(10, 2) + Bytes{1, 2}, "a data layout message is cut short (byte 40)"},
        {"chunks of no dimension", Bytes{3, 2, 1} + le(0, 8) + le(8, 4), "a data layout message gives chunks 1 dimensions (byte 40)"},
        {"chunks of 40 dimensions", Bytes{3, 2, 40} + le(0, 8), "a data layout message gives chunks 40 dimensions (byte 40)"},
        {"a chunk size of 0", Bytes{3, 2, 2} + le(0, 8) + le(0, 4) + le(8, 4), "a data layout message gives a chunk a size of 0 (byte 40)"},
        {"an element size of 0", Bytes{3, 2, 2} + le(0, 8) + le(3, 4) + le(0, 4), "a data layout message gives an element size of 0 (byte 40)"},
        {"sizes of 9 bytes", Bytes{4, 2, 0, 2, 9}, "a data layout message stores chunk sizes in 9 bytes (byte 40)"},
        {"index type 6", Bytes{4, 2, 0, 2, 1, 3, 4, 6} + le(0, 8), "a data layout message names chunk index type 6 (byte 40)"},
        {"version 1 of class 3", Bytes{1, 1, 3, 0, 0, 0, 0, 0}, "a data layout message has class 3 (byte 40)"},
    };
    for (const auto& c : cases) {
        const auto layout = parse_layout(c.body, {}, 40);
        ASSERT_FALSE(layout) << c.name;
        EXPECT_EQ(layout.error().text, c.text) << c.name;
    }
}

TEST(Hdf5Filters, ReadsBothVersions) {
    // Version 1: names padded to 8 bytes, 4 bytes of padding after an odd count of values.
    const Bytes v1 = Bytes{1, 2, 0, 0, 0, 0, 0, 0} + le(2, 2) + le(8, 2) + le(0, 2) + le(1, 2) +
                     Bytes{'s', 'h', 'u', 'f', 'f', 'l', 'e', 0} + le(4, 4) + le(0, 4) + le(1, 2) + le(0, 2) +
                     le(1, 2) + le(2, 2) + le(6, 4) + le(9, 4);
    // First filter: id 2, an 8-byte name, flags 0, one client value 4, then 4 padding bytes.
    // Second filter: id 1, no name, flags 1 (optional), values 6 and 9.
    const auto one = parse_filters(v1, 0);
    ASSERT_TRUE(one) << one.error().text;
    ASSERT_EQ(one->filters.size(), 2u);
    EXPECT_EQ(one->filters[0].id, 2);
    EXPECT_EQ(one->filters[0].client, (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(one->filters[1].id, 1);
    EXPECT_TRUE(one->filters[1].optional);
    EXPECT_EQ(one->filters[1].client, (std::vector<std::uint32_t>{6, 9}));
    // Version 2: only filters from 256 on have a name, unpadded.
    const Bytes v2 = Bytes{2, 2} + le(32000, 2) + le(3, 2) + le(0, 2) + le(0, 2) + Bytes{'l', 'z', 'f'} + le(1, 2) +
                     le(0, 2) + le(1, 2) + le(6, 4);
    // The first filter, id 32000, carries a 3-byte name and no values. The second, id 1, has no
    // name length field, so its flags follow its id directly.
    const auto two = parse_filters(v2, 0);
    ASSERT_TRUE(two) << two.error().text;
    ASSERT_EQ(two->filters.size(), 2u);
    EXPECT_EQ(two->filters[0].id, 32000);
    EXPECT_TRUE(two->filters[0].client.empty());
    EXPECT_EQ(two->filters[1].id, 1);
    EXPECT_EQ(two->filters[1].client, (std::vector<std::uint32_t>{6}));

    // The refused bodies are: 33 filters, more than a pipeline may list; a filter promising 3
    // values with none given; a version 1 filter promising a 64-byte name that is absent; and an
    // unread version.
    const std::vector<std::pair<Bytes, std::string>> refused = {
        {Bytes{2, 33}, "a filter pipeline message lists 33 filters (byte 8)"},
        {Bytes{2, 1} + le(1, 2) + le(0, 2) + le(3, 2), "a filter pipeline message is cut short (byte 8)"},
        {Bytes{1, 1, 0, 0, 0, 0, 0, 0} + le(300, 2) + le(64, 2) + le(0, 2) + le(0, 2), "a filter pipeline message is cut short (byte 8)"},
        {Bytes{3, 0}, "a filter pipeline message of version 3 is not read"},
    };
    for (const auto& [body, text] : refused) {
        const auto pipeline = parse_filters(body, 8);
        ASSERT_FALSE(pipeline) << text;
        EXPECT_EQ(pipeline.error().text, text);
    }
}

// compressBound sizes the buffer for the worst case, then the buffer is cut down to the bytes
// compress2 actually wrote. The result is a full zlib stream with header and trailing check.
Bytes zlib(const Bytes& plain) {
    uLongf size = compressBound(plain.size());
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, plain.data(), plain.size(), 6), Z_OK);
    out.resize(size);
    return out;
}

// Every filter built here is mandatory and carries no client values.
FilterPipeline pipeline_of(std::initializer_list<std::uint16_t> ids) {
    FilterPipeline pipeline;
    for (const auto id : ids) pipeline.filters.push_back(Filter{id, false, {}});
    return pipeline;
}

TEST(Hdf5Filters, UndoesEachFilterToExactlyTheChunksSize) {
    Bytes plain;
    for (int i = 0; i < 40; ++i) plain.push_back(static_cast<unsigned char>(i * 7));
    const Bytes packed = zlib(plain);
    Unfilter unfilter;
    Bytes out(plain.size());
    // The arguments are the pipeline, a mask of skipped filters, the element size, the stored
    // bytes, a target sized to the chunk, and the position reported in errors.
    ASSERT_TRUE(unfilter.run(pipeline_of({1}), 0, 4, packed, out, 0));
    EXPECT_EQ(out, plain);

    struct Case {
        const char* name;
        Bytes stored;
        std::size_t size;
        std::string text;
    };
    // Changing the first of the two zlib header bytes makes the pair fail zlib's header check.
    Bytes no_header = packed;
    no_header[0] = 0x79;
    // The 40 plain bytes are inflated into targets of 39 or 41 bytes, because the output must fill
    // the chunk exactly. Dropping the last 8 bytes loses the stream's end. The corrupt stream has
    // a valid header followed by a block of the reserved type.
    const std::vector<Case> cases = {
        {"more than the chunk", packed, 39, "a chunk inflates to more bytes than it holds (byte 77)"},
        {"fewer than the chunk", packed, 41, "a chunk inflates to fewer bytes than it holds (byte 77)"},
        {"cut short", Bytes(packed.begin(), packed.end() - 8), 40, "a chunk's deflate stream is cut short (byte 77)"},
        {"no zlib header", no_header, 40, "a chunk's deflate stream has no zlib header (byte 77)"},
        {"nothing", Bytes{}, 40, "a chunk's deflate stream has no zlib header (byte 77)"},
        {"corrupt", Bytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF}, 40, "a chunk's deflate stream is corrupt (byte 77)"},
    };
    for (const auto& c : cases) {
        Bytes target(c.size);
        const auto undone = unfilter.run(pipeline_of({1}), 0, 4, c.stored, target, 77);
        ASSERT_FALSE(undone) << c.name;
        EXPECT_EQ(undone.error().text, c.text) << c.name;
    }

    // Shuffle: byte j of each element stored together; bytes after the last whole element kept.
    const Bytes shuffled{0, 4, 1, 5, 2, 6, 3, 7, 8, 9};
    // With element size 4, bytes 0 to 7 form two elements, so byte j of both is stored side by
    // side (0,4 then 1,5 and so on). The trailing 8 and 9 are copied unchanged.
    Bytes unshuffled(10);
    ASSERT_TRUE(unfilter.run(pipeline_of({2}), 0, 4, shuffled, unshuffled, 0));
    EXPECT_EQ(unshuffled, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // Fletcher-32 after shuffle and deflate, written in that order; a mask skips shuffle.
    const Bytes sum = le(fletcher32(packed), 4);
    Bytes whole(plain.size());
    // Filters are undone last to first. Mask 1 skips the first filter, shuffle, so the checksum is
    // checked and stripped, the rest is inflated, and no unshuffle is done.
    ASSERT_TRUE(unfilter.run(pipeline_of({2, 1, 3}), 1, 1, packed + sum, whole, 0));
    EXPECT_EQ(whole, plain);
    Bytes wrong = packed + sum;
    // A flipped bit in the deflate bytes must be caught by the checksum before any inflating is
    // attempted.
    wrong[3] ^= 0x10;
    const auto refused = unfilter.run(pipeline_of({2, 1, 3}), 1, 1, wrong, whole, 5);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "a chunk fails its Fletcher-32 checksum (byte 5)");
    // Every filter skipped: the bytes as stored.
    Bytes same(plain.size());
    // Mask 3 skips both filters, so even the unread filter 32000 raises no error and the bytes are
    // copied as they are.
    ASSERT_TRUE(unfilter.run(pipeline_of({1, 32000}), 3, 1, plain, same, 0));
    EXPECT_EQ(same, plain);
    // Mask 1 skips only deflate, which leaves 32000 to be undone, and so it is refused.
    const auto unknown = unfilter.run(pipeline_of({1, 32000}), 1, 1, plain, same, 0);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text, "a dataset is compressed with filter 32000, which is not read");
}

TEST(Hdf5Checksum, IsLookup3) {
    const std::string text = "Four score and seven years ago";
    EXPECT_EQ(lookup3({}), 0xDEADBEEFu);
    EXPECT_EQ(lookup3(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size())), 0x17770551u);
    // A body followed by its own lookup3 value as 4 little-endian bytes is what checksum_holds
    // accepts. One flipped bit after that breaks it.
    Bytes sealed = Bytes{'F', 'A', 'H', 'D', 0, 1};
    sealed = sealed + le(lookup3(sealed), 4);
    EXPECT_TRUE(checksum_holds(sealed));
    sealed[2] ^= 1;
    EXPECT_FALSE(checksum_holds(sealed));
    EXPECT_FALSE(checksum_holds(Bytes{1, 2, 3}));
}

TEST(Hdf5FillValue, ReadsEachMessage) {
    struct Case {
        const char* name;
        std::uint16_t type;
        Bytes body;
        Bytes value;
    };
    // Every case uses element size 2. Version 1 always carries a size and value, even with a
    // defined byte of 0. Version 2 has a size only when its fourth byte is 1. Version 3 packs its
    // state into one flags byte, where 0x20 brings a size and value and 0x10 marks the value as
    // not defined. The old message is just a size and a value.
    const std::vector<Case> cases = {
        {"version 1: the value always given", message_type::kFillValue, Bytes{1, 2, 0, 0} + le(2, 4) + Bytes{7, 8}, Bytes{7, 8}},
        {"version 2, defined", message_type::kFillValue, Bytes{2, 2, 2, 1} + le(2, 4) + Bytes{9, 1}, Bytes{9, 1}},
        {"version 2, undefined", message_type::kFillValue, Bytes{2, 2, 2, 0}, Bytes{}},
        {"version 2, defined with no value", message_type::kFillValue, Bytes{2, 2, 2, 1} + le(0, 4), Bytes{}},
        {"version 3, defined", message_type::kFillValue, Bytes{3, 0x22} + le(2, 4) + Bytes{3, 4}, Bytes{3, 4}},
        {"version 3, not defined", message_type::kFillValue, Bytes{3, 0x12}, Bytes{}},
        {"old message", message_type::kFillValueOld, le(2, 4) + Bytes{5, 6}, Bytes{5, 6}},
    };
    for (const auto& c : cases) {
        ObjectHeader header;
        // The 100 is the message's position, which errors report.
        header.messages.push_back(Message{c.type, 0, c.body, 100});
        const auto value = fill_value(header, 2);
        ASSERT_TRUE(value) << c.name << ": " << value.error().text;
        EXPECT_EQ(*value, c.value) << c.name;
    }
    // A header without any fill value message yields no bytes rather than an error.
    EXPECT_EQ(fill_value(ObjectHeader{}, 2).value(), Bytes{});

    // The refused bodies are: a 4-byte value for 2-byte elements, a value shorter than its size, a
    // version 2 body that ends after two bytes, and version 4.
    const std::vector<std::pair<Bytes, std::string>> refused = {
        {Bytes{3, 0x20} + le(4, 4) + Bytes{1, 2, 3, 4}, "a fill value of 4 bytes is given for elements of 2 (byte 100)"},
        {Bytes{3, 0x20} + le(2, 4) + Bytes{1}, "a fill value message is cut short (byte 100)"},
        {Bytes{2, 2}, "a fill value message is cut short (byte 100)"},
        {Bytes{4, 0}, "a fill value message of version 4 is not read"},
    };
    for (const auto& [body, text] : refused) {
        ObjectHeader header;
        header.messages.push_back(Message{message_type::kFillValue, 0, body, 100});
        const auto value = fill_value(header, 2);
        ASSERT_FALSE(value) << text;
        EXPECT_EQ(value.error().text, text);
    }
}

}  // namespace
}  // namespace difrak::hdf5
