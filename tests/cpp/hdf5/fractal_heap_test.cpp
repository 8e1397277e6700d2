// Fractal heaps: heap IDs of every kind, and damaged heaps refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dense_fixtures.hpp"
#include "hdf5/dense.hpp"
#include "hdf5/fractal_heap.hpp"

namespace difrak::hdf5 {
namespace {

using testing::dense_attributes;
using testing::dense_group;
using testing::dense_info;
using testing::load;
using testing::store;
using testing::write_file;

// The heap header's fields (8-byte addresses and lengths): signature 0, version 4, ID length 5,
// filters' length 7, flags 9, largest managed object 10, table width 110, starting block size
// 112, largest direct block 120, heap size in bits 128, root address 132, root rows 140.
struct Fixture {
    // The whole file as the HDF5 library wrote it; each damage edits these bytes in place before
    // the read.
    std::string bytes;
    // The addresses dense_info found for the dense storage; these tests use heap and name_index.
    testing::DenseAddresses info;
    // The root block's address, copied from the header's root-address field at 132 once the
    // fixture is built.
    std::uint64_t root = 0;
    // The root indirect block's entries: direct blocks, then indirect blocks.
    std::uint64_t entry(unsigned i) const {
        // The entry's block offset field takes the heap size in bits, rounded up to whole bytes:
        // 32 bits give 4. Entries follow a 4-byte signature, a 1-byte version, an 8-byte heap
        // header address and that offset, so with 4-byte offsets entry(0) lies at root + 17 and
        // entry(1) at root + 25.
        const auto offset_bytes = (load(bytes, info.heap + 128, 2) + 7) / 8;
        return root + 4 + 1 + 8 + offset_bytes + 8 * i;
    }
    // Counts the root entries that name direct blocks; these come before any indirect ones, so
    // entry(direct_entries()) is the first indirect child.
    unsigned direct_entries() const {
        const auto start = load(bytes, info.heap + 112, 8), most = load(bytes, info.heap + 120, 8);
        const auto rows = static_cast<unsigned>(load(bytes, info.heap + 140, 2));
        // Rows 0 and 1 both hold blocks of the starting size, and each later row doubles it. Rows
        // of direct blocks therefore number log2(most / start) + 2: with start 512 and most 65536
        // that is 16 - 9 + 2 = 9. countr_zero equals log2 only for powers of two.
        const auto direct_rows = static_cast<unsigned>(std::countr_zero(most) - std::countr_zero(start) + 2);
        // A root with fewer rows holds only its own rows of direct blocks, each row with one entry
        // per unit of table width: 3 rows of width 4 give 12 entries.
        return std::min(rows, direct_rows) * static_cast<unsigned>(load(bytes, info.heap + 110, 2));
    }
};

// 200 links: a root indirect block with rows of direct blocks only.
Fixture links() {
    // The group's address comes back under its path, so dense_info can find its link info message.
    const auto written = write_file([](hid_t file) { dense_group(file, "/g", 200, false); }, {"/g"});
    const auto info = dense_info(written.bytes, written.addresses.at("/g"), message_type::kLinkInfo);
    EXPECT_TRUE(info.has_value());
    // value_or lets the fixture be built even after the non-fatal EXPECT above has failed.
    Fixture fixture{written.bytes, info.value_or(testing::DenseAddresses{}), 0};
    fixture.root = load(fixture.bytes, fixture.info.heap + 132, 8);
    // A root with zero rows would be a direct block; these tests need an indirect root whose
    // entries entry() can index.
    EXPECT_GT(load(fixture.bytes, fixture.info.heap + 140, 2), 0u);
    return fixture;
}

// 300 attributes of 4000 bytes: a root with indirect blocks below it.
Fixture large_attributes() {
    const auto written = write_file([](hid_t file) { dense_attributes(file, "/a", 300, 4000); }, {"/a"});
    // The same steps as links(), through the attribute info message; nothing here checks for the
    // indirect children that the large cases damage.
    const auto info = dense_info(written.bytes, written.addresses.at("/a"), message_type::kAttributeInfo);
    EXPECT_TRUE(info.has_value());
    Fixture fixture{written.bytes, info.value_or(testing::DenseAddresses{}), 0};
    fixture.root = load(fixture.bytes, fixture.info.heap + 132, 8);
    return fixture;
}

// Opens the heap at `heap` over the file's bytes in memory and reads one object by ID. A failure
// to open the heap is returned as the object's failure, so header damage and faulty IDs both reach
// the caller the same way.
std::expected<std::vector<unsigned char>, Failure> object(const std::string& bytes, std::uint64_t heap,
                                                          std::vector<unsigned char> id) {
    auto source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    auto storage = Storage::open(source);
    EXPECT_TRUE(storage.has_value());
    auto opened = FractalHeap::open(*storage, Sizes{}, heap);
    if (!opened) return std::unexpected(opened.error());
    return opened->object(id);
}

// The object bytes of a string, without any terminating NUL.
std::vector<unsigned char> text(std::string_view s) { return {s.begin(), s.end()}; }

// One ID to read from the links' heap, expecting either the exact object or a failure.
struct IdCase {
    const char* name;
    std::vector<unsigned char> id;
    std::vector<unsigned char> object;  // when read
    const char* failure;                // else words the failure's text holds
};

TEST(Hdf5FractalHeap, HeapIdsOfEveryKind) {
    const auto fixture = links();
    // The ID length must be 7 for the cases below: one flag byte, then 6 bytes that a tiny object
    // may fill, or that a managed ID splits into a 4-byte offset and a 2-byte length.
    ASSERT_EQ(load(fixture.bytes, fixture.info.heap + 5, 2), 7u);
    ASSERT_EQ(load(fixture.bytes, fixture.info.heap + 128, 2), 32u);  // offsets of 4 bytes
    // The flag byte holds the version in bits 6-7 and the type in bits 4-5 (0 managed, 1 huge, 2
    // tiny). For tiny IDs the low 4 bits are the length less one, so 0x22 gives 3 bytes and 0x26
    // gives 7, one more than the ID holds. Managed IDs give a little-endian offset, then a length:
    // 0xFC, 1 is offset 508, and an 8-byte object there ends at 516.
    const IdCase cases[] = {
        {"tiny", {0x22, 'a', 'b', 'c', 0, 0, 0}, text("abc"), nullptr},
        {"tiny of one byte", {0x20, 'z', 0, 0, 0, 0, 0}, text("z"), nullptr},
        {"tiny filling its ID", {0x25, '1', '2', '3', '4', '5', '6'}, text("123456"), nullptr},
        {"tiny longer than its ID", {0x26, '1', '2', '3', '4', '5', '6'}, {}, "a tiny fractal heap object is longer than its ID"},
        {"huge", {0x10, 1, 0, 0, 0, 0, 0}, {}, "a fractal heap's huge objects are not read"},
        {"unknown version", {0x40, 0, 0, 0, 0, 0, 0}, {}, "a fractal heap ID has an unknown version"},
        {"unknown type", {0x30, 0, 0, 0, 0, 0, 0}, {}, "a fractal heap ID is of an unknown type"},
        {"empty", {}, {}, "a fractal heap ID is empty"},
        {"managed, cut short", {0x00, 0x10, 0x02}, {}, "a fractal heap ID is cut short"},
        {"managed, of no length", {0x00, 0x20, 0x02, 0, 0, 0, 0}, {}, "impossible length"},
        {"managed, longer than any", {0x00, 0x20, 0x02, 0, 0, 0xFF, 0xFF}, {}, "impossible length"},
        {"managed, beyond the rows", {0x00, 0, 0, 0, 0xF0, 5, 0}, {}, "a fractal heap ID names an offset beyond its block's rows"},
        {"managed, in a block's prefix", {0x00, 2, 0, 0, 0, 5, 0}, {}, "a fractal heap object lies outside its block's data"},
        {"managed, across a block's end", {0x00, 0xFC, 1, 0, 0, 8, 0}, {}, "a fractal heap object lies outside its block's data"},
    };
    // Each case opens the heap again from the same unchanged bytes, so no case affects another.
    for (const auto& c : cases) {
        const auto got = object(fixture.bytes, fixture.info.heap, c.id);
        if (c.failure == nullptr) {
            // Fatal on a failed read, so *got is never taken from an error.
            ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().text;
            EXPECT_EQ(*got, c.object) << c.name;
        } else {
            ASSERT_FALSE(got.has_value()) << c.name;
            // Failures are matched on a piece of their text, so the wording around that piece may
            // change.
            EXPECT_NE(got.error().text.find(c.failure), std::string::npos) << c.name << ": " << got.error().text;
        }
    }
}

// Heaps whose IDs are longer than 18 bytes keep a tiny object's length in 12 bits.
TEST(Hdf5FractalHeap, ExtendedTinyIds) {
    auto fixture = links();
    // An ID length of 20 switches tiny IDs to the extended form, where the flag byte's low 4 bits
    // and the next byte together give the length less one.
    store(fixture.bytes, fixture.info.heap + 5, 2, 20);
    std::vector<unsigned char> id(20, 0);
    id[0] = 0x20;
    // 0x20 followed by 0x02 gives 0 * 256 + 2 + 1 = 3 bytes, read from byte 2 on.
    id[1] = 0x02;
    id[2] = 'x', id[3] = 'y', id[4] = 'z';
    const auto got = object(fixture.bytes, fixture.info.heap, id);
    ASSERT_TRUE(got.has_value()) << got.error().text;
    EXPECT_EQ(*got, text("xyz"));
    id[0] = 0x21;  // 256 + 2 + 1 bytes
    const auto long_one = object(fixture.bytes, fixture.info.heap, id);
    // 259 bytes exceed the 18 that the ID leaves after its two length bytes.
    ASSERT_FALSE(long_one.has_value());
    EXPECT_NE(long_one.error().text.find("longer than its ID"), std::string::npos) << long_one.error().text;
}

// One way to damage a heap, together with the piece of text the refusal must contain.
struct Damage {
    const char* name;
    bool large;  // the heap of large attributes, else the links' heap
    // A plain function pointer, so the lambdas in kDamages must capture nothing.
    void (*apply)(Fixture& f);
    const char* text;  // words the failure's text holds
};

// Overwrites an n-byte field at offset `field` of the heap header, using the offsets listed above
// Fixture.
void at_heap(Fixture& f, unsigned field, unsigned n, std::uint64_t value) { store(f.bytes, f.info.heap + field, n, value); }

// The first direct block the root names (of the links' heap: its first entry).
std::uint64_t first_direct(const Fixture& f) { return load(f.bytes, f.entry(0), 8); }

// The first direct block the root names that is allocated: the large attributes' heap leaves its
// small blocks out, as no object fits them.
std::uint64_t allocated_direct(const Fixture& f) {
    // Entries of all ones, the undefined address, are skipped. Only direct entries are scanned, so
    // an indirect child is never returned.
    for (unsigned i = 0; i < f.direct_entries(); ++i)
        if (const auto address = load(f.bytes, f.entry(i), 8); address != ~std::uint64_t{0}) return address;
    // This failure is non-fatal, so the damage still runs, with address 0.
    ADD_FAILURE() << "no direct block";
    return 0;
}

// Cases whose text is just "a fractal heap" accept any heap failure. The cases marked large use
// the attributes' heap and damage its first indirect entry, entry(direct_entries()).
const Damage kDamages[] = {
    {"header signature", false, [](Fixture& f) { f.bytes[f.info.heap + 3] = 'X'; },
     "a fractal heap header has a wrong signature"},
    {"header version", false, [](Fixture& f) { at_heap(f, 4, 1, 1); }, "a fractal heap header has an unknown version"},
    {"header cut short", false, [](Fixture& f) { f.bytes.resize(f.info.heap + 100); },
     "lies past the end of the file"},
    {"filtered blocks", false, [](Fixture& f) { at_heap(f, 7, 2, 24); },
     "a fractal heap whose blocks are filtered is not read"},
    {"IDs of no length", false, [](Fixture& f) { at_heap(f, 5, 2, 0); }, "a fractal heap's IDs have no length"},
    {"width not a power of two", false, [](Fixture& f) { at_heap(f, 110, 2, 3); },
     "a fractal heap's table of blocks has impossible sizes"},
    {"width zero", false, [](Fixture& f) { at_heap(f, 110, 2, 0); },
     "a fractal heap's table of blocks has impossible sizes"},
    {"starting size not a power of two", false, [](Fixture& f) { at_heap(f, 112, 8, 1000); },
     "a fractal heap's table of blocks has impossible sizes"},
    {"direct blocks smaller than the first", false, [](Fixture& f) { at_heap(f, 120, 8, 256); },
     "a fractal heap's table of blocks has impossible sizes"},
    {"first row larger than any heap", false,
     [](Fixture& f) {
         // Start and largest direct size are set equal, so the check that direct blocks are not
         // smaller than the first passes, and only the first row's total size is refused.
         at_heap(f, 112, 8, std::uint64_t{1} << 62);
         at_heap(f, 120, 8, std::uint64_t{1} << 62);
     },
     "a fractal heap's first row of blocks is larger than any heap"},
    {"blocks too small for an object", false, [](Fixture& f) { at_heap(f, 112, 8, 16); },
     "a fractal heap's blocks are too small to hold an object"},
    {"heap of no bits", false, [](Fixture& f) { at_heap(f, 128, 2, 0); },
     "a fractal heap's address space has an impossible size"},
    {"heap of 65 bits", false, [](Fixture& f) { at_heap(f, 128, 2, 65); },
     "a fractal heap's address space has an impossible size"},
    {"root rows beyond the heap", false, [](Fixture& f) { at_heap(f, 140, 2, 30); },
     "a fractal heap's root block has more rows than the heap holds"},
    {"root rows one fewer", false, [](Fixture& f) { at_heap(f, 140, 2, load(f.bytes, f.info.heap + 140, 2) - 1); },
     "a fractal heap"},
    {"root a direct block", false, [](Fixture& f) { at_heap(f, 140, 2, 0); }, "a fractal heap"},
    {"largest object smaller", false, [](Fixture& f) { at_heap(f, 10, 4, 4); },
     "a fractal heap ID gives an object an impossible length"},
    {"root without address", false, [](Fixture& f) { at_heap(f, 132, 8, ~std::uint64_t{0}); },
     "a fractal heap ID names an object in a heap without blocks"},
    {"root past the end", false, [](Fixture& f) { at_heap(f, 132, 8, std::uint64_t{1} << 40); },
     "a fractal heap indirect block lies past the end of the file"},
    {"root signature", false, [](Fixture& f) { f.bytes[f.root] = 'X'; },
     "a fractal heap indirect block has a wrong signature"},
    {"root version", false, [](Fixture& f) { f.bytes[f.root + 4] = 1; },
     "a fractal heap indirect block has an unknown version"},
    {"root of another heap", false, [](Fixture& f) { store(f.bytes, f.root + 5, 8, f.info.heap + 1); },
     "a fractal heap indirect block belongs to another heap"},
    {"root elsewhere in the heap", false, [](Fixture& f) { f.bytes[f.root + 13] = 1; },
     "a fractal heap indirect block lies at another place in its heap"},
    {"direct block not allocated", false, [](Fixture& f) { store(f.bytes, f.entry(0), 8, ~std::uint64_t{0}); },
     "a fractal heap ID names a block the heap has not allocated"},
    {"direct block past the end", false, [](Fixture& f) { store(f.bytes, f.entry(0), 8, std::uint64_t{1} << 40); },
     "a fractal heap direct block lies past the end of the file"},
    {"direct block is the root", false, [](Fixture& f) { store(f.bytes, f.entry(0), 8, f.root); },
     "a fractal heap direct block has a wrong signature"},
    // The block read first has its own offset: the other entry's is refused by the block itself.
    {"two entries name one direct block", false,
     [](Fixture& f) { store(f.bytes, f.entry(1), 8, load(f.bytes, f.entry(0), 8)); },
     "a fractal heap direct block lies at another place in its heap"},
    {"direct block signature", false, [](Fixture& f) { f.bytes[first_direct(f) + 2] = 'X'; },
     "a fractal heap direct block has a wrong signature"},
    {"direct block version", false, [](Fixture& f) { f.bytes[first_direct(f) + 4] = 3; },
     "a fractal heap direct block has an unknown version"},
    {"direct block of another heap", false, [](Fixture& f) { store(f.bytes, first_direct(f) + 5, 8, 0); },
     "a fractal heap direct block belongs to another heap"},
    {"direct block elsewhere in the heap", false, [](Fixture& f) { f.bytes[first_direct(f) + 13] = 1; },
     "a fractal heap direct block lies at another place in its heap"},
    {"indirect child is the root", true,
     [](Fixture& f) { store(f.bytes, f.entry(f.direct_entries()), 8, f.root); },
     "a fractal heap block is named at two places"},
    {"indirect child past the end", true,
     [](Fixture& f) { store(f.bytes, f.entry(f.direct_entries()), 8, std::uint64_t{1} << 40); },
     "a fractal heap indirect block lies past the end of the file"},
    {"indirect child not allocated", true,
     [](Fixture& f) { store(f.bytes, f.entry(f.direct_entries()), 8, ~std::uint64_t{0}); },
     "a fractal heap ID names a block the heap has not allocated"},
    {"indirect child is a direct block", true,
     [](Fixture& f) { store(f.bytes, f.entry(f.direct_entries()), 8, allocated_direct(f)); },
     "a fractal heap indirect block has a wrong signature"},
    {"indirect child elsewhere in the heap", true,
     [](Fixture& f) {
         // The child's address is read before the edit. Byte 13 is the first byte of its block
         // offset, after signature, version and heap address, so flipping its low bit moves the
         // claimed offset by one.
         const auto child = load(f.bytes, f.entry(f.direct_entries()), 8);
         f.bytes[child + 13] ^= 0x01;
     },
     "a fractal heap indirect block lies at another place in its heap"},
};

class Hdf5FractalHeapDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(Hdf5FractalHeapDamage, IsRefused) {
    const Damage& damage = GetParam();
    // Each run writes a new fixture, so no damage carries over into another case.
    auto fixture = damage.large ? large_attributes() : links();
    damage.apply(fixture);
    auto source = ByteSource::memory(std::span(fixture.bytes.data(), fixture.bytes.size()));
    auto storage = Storage::open(source);
    // Every damage either touches the heap or cuts the file after the heap's start, so the storage
    // must still open.
    ASSERT_TRUE(storage.has_value());
    // The heap is read through the dense storage's name index rather than by a single ID, with
    // 100000 passed as dense_messages' last argument.
    const auto list = dense_messages(*storage, Sizes{}, fixture.info.heap, fixture.info.name_index, 100000);
    ASSERT_FALSE(list.has_value()) << damage.name;
    EXPECT_NE(list.error().text.find(damage.text), std::string::npos) << damage.name << ": " << list.error().text;
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_':
// "root rows one fewer" becomes root_rows_one_fewer.
INSTANTIATE_TEST_SUITE_P(Hdf5Table, Hdf5FractalHeapDamage, ::testing::ValuesIn(kDamages), [](const auto& param_info) {
    std::string name = param_info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
}  // namespace difrak::hdf5
