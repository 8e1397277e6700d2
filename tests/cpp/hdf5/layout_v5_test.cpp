// Data layout message version 5, which HDF5 2.0 writes for filtered chunked datasets in files of
// the latest format: the fixtures (tests/data/hdf5/make_layout_v5.py, h5py 3.16 with HDF5 2.0.0)
// read element by element, and damaged version 5 fields refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hdf5/checksum.hpp"
#include "hdf5/chunk_index.hpp"
#include "hdf5/data.hpp"
#include "hdf5/file.hpp"
#include "hdf5/layout.hpp"

namespace difrak::hdf5 {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(DIFRAK_TEST_DATA) + "/hdf5/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Opened {
    std::vector<std::uint64_t> dims;
    Layout layout;
    std::uint64_t layout_at = 0;  // the byte where the layout message's body starts
};

// The dataset `name` of `bytes`: its shape and layout, and its elements as int32.
std::expected<std::vector<std::int32_t>, Failure> read_ints(const std::string& bytes, const std::string& name,
                                                             Opened* opened = nullptr) {
    ByteSource source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    auto file = File::open(source);
    if (!file) return std::unexpected(file.error());
    auto root = file->root();
    if (!root) return std::unexpected(root.error());
    auto child = file->child(*root, name);
    if (!child) return std::unexpected(child.error());
    if (!child->object) return std::unexpected(damaged("no dataset " + name, 0));
    const Object& object = *child->object;
    auto space = file->dataspace(object);
    if (!space) return std::unexpected(space.error());
    auto type = file->datatype(object);
    if (!type) return std::unexpected(type.error());
    if (opened) {
        const Message* message = object.header.find(message_type::kLayout);
        if (!message) return std::unexpected(damaged("no layout message", 0));
        auto layout = parse_layout(message->body, file->sizes(), message->at);
        if (!layout) return std::unexpected(layout.error());
        *opened = Opened{space->dims, *layout, message->at};
    }
    auto stored = read_data(file->storage(), file->sizes(), object.header, data_shape(*space, *type), 1 << 20);
    if (!stored) return std::unexpected(stored.error());
    if (type->size != 4 || stored->size() % 4 != 0) return std::unexpected(damaged("not int32", 0));
    std::vector<std::int32_t> values(stored->size() / 4);
    std::memcpy(values.data(), stored->data(), stored->size());  // the fixtures are little-endian, as this machine
    return values;
}

struct Written {
    const char* name;
    std::vector<std::uint64_t> dims;
    std::int32_t base;
    ChunkIndexKind index;
    int layout_version;
};

// As make_layout_v5.py writes them: arange(n) + base.
const std::vector<Written> kWritten = {
    {"single", {4, 5}, 0, ChunkIndexKind::single, 5},
    {"fixed", {7, 6}, 1000, ChunkIndexKind::fixed_array, 5},
    {"extensible", {9, 5}, 2000, ChunkIndexKind::extensible_array, 5},
    {"btree2", {5, 7}, 3000, ChunkIndexKind::btree2, 5},
    {"fletcher", {6, 4}, 4000, ChunkIndexKind::fixed_array, 5},
    // Without filters HDF5 2.0 still writes version 4, even for the latest format.
    {"plain", {6, 4}, 5000, ChunkIndexKind::fixed_array, 4},
};

TEST(Hdf5LayoutV5, EveryChunkIndexReadsTheValuesWritten) {
    for (const char* file : {"layout_v5.h5", "layout_v5_sizes4.h5"}) {
        const std::string bytes = fixture(file);
        ASSERT_FALSE(bytes.empty()) << file;
        for (const auto& w : kWritten) {
            SCOPED_TRACE(std::string(file) + " " + w.name);
            Opened opened;
            auto values = read_ints(bytes, w.name, &opened);
            ASSERT_TRUE(values) << values.error().text;
            EXPECT_EQ(opened.dims, w.dims);
            EXPECT_EQ(opened.layout.version, w.layout_version);
            EXPECT_EQ(opened.layout.index, w.index);
            ASSERT_EQ(values->size(), w.dims[0] * w.dims[1]);
            for (std::size_t i = 0; i < values->size(); ++i)
                ASSERT_EQ((*values)[i], w.base + static_cast<std::int32_t>(i)) << "element " << i;
        }
    }
}

TEST(Hdf5LayoutV5, SingleFilteredChunkGivesItsSizeInLengths) {
    // The same chunk in both files: its stored size, read in 8 and in 4 bytes, is the same and
    // lies in the file.
    std::vector<std::uint64_t> sizes;
    for (const char* file : {"layout_v5.h5", "layout_v5_sizes4.h5"}) {
        const std::string bytes = fixture(file);
        Opened opened;
        ASSERT_TRUE(read_ints(bytes, "single", &opened)) << file;
        EXPECT_TRUE(opened.layout.single_filtered) << file;
        EXPECT_EQ(opened.layout.single_mask, 0u) << file;
        EXPECT_GT(opened.layout.single_size, 0u) << file;
        EXPECT_LE(opened.layout.address + opened.layout.single_size, bytes.size()) << file;
        sizes.push_back(opened.layout.single_size);
    }
    EXPECT_EQ(sizes[0], sizes[1]);
}

// The layout message of "fixed", as the file holds it, then damaged field by field.
TEST(Hdf5LayoutV5, DamagedLayoutFieldsAreRefused) {
    const std::string bytes = fixture("layout_v5.h5");
    Opened opened;
    ASSERT_TRUE(read_ints(bytes, "fixed", &opened));
    // version, class, flags, dimensionality, width, 3 sizes of 1 byte, index type, page bits, address
    const std::size_t length = 2 + 3 + 3 + 2 + 8;
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data()) + opened.layout_at;
    const std::vector<unsigned char> good(at, at + length);
    ASSERT_EQ(good[0], 5);
    ASSERT_TRUE(parse_layout(good, Sizes{}, 0));

    struct Case {
        const char* what;
        std::size_t byte;
        unsigned char value;
        Failure::Kind kind;
    };
    const Case cases[] = {
        {"a later version", 0, 6, Failure::Kind::unsupported},
        {"the virtual class", 1, 3, Failure::Kind::unsupported},
        {"an unknown class", 1, 4, Failure::Kind::damaged},
        {"an unknown flag", 2, 0x04, Failure::Kind::damaged},
        {"one dimension only", 3, 1, Failure::Kind::damaged},
        {"sizes of 0 bytes", 4, 0, Failure::Kind::damaged},
        {"sizes of 9 bytes", 4, 9, Failure::Kind::damaged},
        {"a chunk size of 0", 5, 0, Failure::Kind::damaged},
        {"an element size of 0", 7, 0, Failure::Kind::damaged},
        {"an unknown index", 8, 6, Failure::Kind::damaged},
    };
    for (const auto& c : cases) {
        auto body = good;
        body[c.byte] = c.value;
        const auto parsed = parse_layout(body, Sizes{}, 0);
        ASSERT_FALSE(parsed) << c.what;
        EXPECT_EQ(parsed.error().kind, c.kind) << c.what << ": " << parsed.error().text;
    }
    for (std::size_t cut = 0; cut < length; ++cut) {
        const auto parsed = parse_layout(std::span(good).first(cut), Sizes{}, 0);
        EXPECT_FALSE(parsed) << "cut to " << cut;
    }
}

std::uint64_t le(const std::string& bytes, std::size_t at, unsigned width) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return v;
}

// Writes `value` in `width` bytes at `block + field`, then the block's checksum after its first
// `checked` bytes, so that only the field is wrong.
void patch(std::string& bytes, std::size_t block, std::size_t checked, std::size_t field, std::uint64_t value,
           unsigned width) {
    for (unsigned i = 0; i < width; ++i) bytes[block + field + i] = static_cast<char>(value >> (8 * i));
    const auto sum = lookup3(std::span(reinterpret_cast<const unsigned char*>(bytes.data()) + block, checked));
    for (unsigned i = 0; i < 4; ++i) bytes[block + checked + i] = static_cast<char>(sum >> (8 * i));
}

// Index fields of version 5, each rewritten (checksums made right again): element and record
// sizes that do not fit the dataset, a chunk past the file.
TEST(Hdf5LayoutV5, DamagedIndexFieldsAreRefused) {
    const std::string good = fixture("layout_v5.h5");
    struct Case {
        const char* what;
        const char* dataset;
        std::string (*locate)(const std::string&, std::uint64_t index, std::size_t& block, std::size_t& checked,
                              std::size_t& field, unsigned& width);
        std::uint64_t original;
        std::uint64_t damaged_value;
    };
    // FAHD: signature, version, client, element size (byte 6), page bits, count, data block, sum.
    auto fixed_header = [](const std::string&, std::uint64_t index, std::size_t& block, std::size_t& checked,
                           std::size_t& field, unsigned& width) {
        block = index, checked = 24, field = 6, width = 1;
        return std::string("FAHD");
    };
    // EAHD: signature, version, client, element size (byte 6), five parameters, six counts,
    // index block, sum.
    auto extensible_header = [](const std::string&, std::uint64_t index, std::size_t& block, std::size_t& checked,
                                std::size_t& field, unsigned& width) {
        block = index, checked = 68, field = 6, width = 1;
        return std::string("EAHD");
    };
    // BTHD: signature, version, type, node size, record size (byte 10), depth, split, merge,
    // root, root's records, all records, sum.
    auto btree_header = [](const std::string&, std::uint64_t index, std::size_t& block, std::size_t& checked,
                           std::size_t& field, unsigned& width) {
        block = index, checked = 34, field = 10, width = 2;
        return std::string("BTHD");
    };
    // FADB of 3 x 2 chunks: signature, version, client, header address, then elements of address,
    // 8-byte stored size (the first's at byte 22) and mask; the sum.
    auto fixed_block = [](const std::string& bytes, std::uint64_t index, std::size_t& block, std::size_t& checked,
                          std::size_t& field, unsigned& width) {
        block = le(bytes, index + 16, 8), checked = 14 + 6 * 20, field = 22, width = 8;
        return std::string("FADB");
    };
    const Case cases[] = {
        {"a fixed array's elements with a 2-byte size", "fixed", +fixed_header, 20, 14},
        {"a fixed array's elements with a 7-byte size", "fixed", +fixed_header, 20, 19},
        {"an extensible array's elements with a 2-byte size", "extensible", +extensible_header, 20, 14},
        {"a B-tree's records with a 4-byte size", "btree2", +btree_header, 36, 32},
        {"a B-tree's records with a 9-byte size", "btree2", +btree_header, 36, 37},
        {"a chunk's stored size past the file", "fixed", +fixed_block, 0, std::uint64_t{1} << 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Opened opened;
        ASSERT_TRUE(read_ints(good, c.dataset, &opened));
        std::size_t block = 0, checked = 0, field = 0;
        unsigned width = 0;
        const std::string signature = c.locate(good, opened.layout.address, block, checked, field, width);
        ASSERT_EQ(good.substr(block, 4), signature);
        const std::uint64_t original = le(good, block + field, width);
        if (c.original != 0) {
            ASSERT_EQ(original, c.original);
        }
        // Rewriting the original value leaves a file that still reads: the patch itself is sound.
        std::string same = good;
        patch(same, block, checked, field, original, width);
        ASSERT_EQ(same, good);
        std::string bad = good;
        patch(bad, block, checked, field, c.damaged_value, width);
        const auto read = read_ints(bad, c.dataset);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, Failure::Kind::damaged) << read.error().text;
    }
}

// An index's element (or record, with `places` more bytes) for a filtered chunk: under version 5 its
// size takes exactly the size of lengths; under version 4 any width of 1 to 8 bytes.
TEST(Hdf5LayoutV5, EntrySizesFollowTheLayoutVersion) {
    struct Case {
        unsigned offset, length;
        bool filtered;
        unsigned size_width;  // 0: version 4
        std::size_t places, size;
        bool valid;
    };
    const Case cases[] = {
        {8, 8, true, 8, 0, 20, true},    // address, 8-byte size, mask
        {8, 8, true, 8, 0, 14, false},   // the 2-byte size version 4 writes
        {8, 8, true, 8, 0, 21, false},
        {8, 8, true, 8, 16, 36, true},   // a B-tree record of a 2-dimensional dataset
        {8, 8, true, 8, 16, 32, false},
        {4, 4, true, 4, 0, 12, true},
        {4, 4, true, 4, 0, 16, false},
        {8, 8, true, 0, 0, 13, true},    // version 4: 1 to 8 bytes
        {8, 8, true, 0, 0, 20, true},
        {8, 8, true, 0, 0, 12, false},
        {8, 8, true, 0, 0, 21, false},
        {8, 8, false, 8, 0, 8, true},    // unfiltered: the address alone, whatever the version
        {8, 8, false, 8, 0, 20, false},
    };
    for (const auto& c : cases) {
        ChunkGrid grid;
        grid.filtered = c.filtered;
        grid.size_width = c.size_width;
        EXPECT_EQ(valid_entry_size(c.size, Sizes{c.offset, c.length}, grid, c.places), c.valid)
            << c.offset << "/" << c.length << " filtered " << c.filtered << " width " << c.size_width << " places "
            << c.places << " size " << c.size;
    }
}

}  // namespace
}  // namespace difrak::hdf5
