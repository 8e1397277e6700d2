// A dataset's stored elements, read from datasets the HDF5 library wrote in every layout and
// chunk index, compared element by element with the library's own reading; damaged files.

#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hdf5/checksum.hpp"
#include "hdf5/data_fixtures.hpp"

namespace difrak::hdf5 {
namespace {

using testing::read;
using testing::Recipe;
using testing::write;
using testing::Written;
using Write = Recipe::Write;

constexpr hsize_t kUnlimited = H5S_UNLIMITED;

// Builds the table of datasets that the main test writes with the library and reads back. Each
// recipe that sets .index also names the chunk index the layout message must report. Designated
// initializers must follow the declaration order of Recipe's fields, so a new recipe has to list
// its fields in that order.
std::vector<Recipe> layouts() {
    std::vector<Recipe> recipes;
    // Each recipe is taken by value and moved into the list, so the braced literal at each call
    // builds it in place.
    const auto add = [&](Recipe recipe) { recipes.push_back(std::move(recipe)); };
    // Compact and contiguous, and the version 1 B-tree of the earliest format.
    add({.name = "compact int16 2-D", .type = H5T_STD_I16LE, .dims = {3, 5}, .compact = true});
    add({.name = "contiguous int32 1-D", .dims = {17}});
    add({.name = "contiguous float64 big-endian 2-D, latest", .latest = true, .type = H5T_IEEE_F64BE, .dims = {4, 6}});
    // Never written, so every element read must be the fill value -3, with no storage to find.
    add({.name = "contiguous never written, fill value", .dims = {6}, .fill = -3, .write = Write::none});
    // With no fill value set, the expected elements are whatever the library itself returns for
    // unwritten storage; the reader must give the same.
    add({.name = "contiguous never written, no fill value", .type = H5T_IEEE_F32LE, .dims = {6}, .write = Write::none});
    // Empty dims make a rank-zero dataspace: one element.
    add({.name = "scalar", .dims = {}});
    // 7 rows in chunks of 3 and 9 columns in chunks of 4 give a 3 by 3 grid (3+3+1, 4+4+1). The
    // last row and column of chunks lie partly outside, so only their inside part may be copied.
    add({.name = "B-tree 1, float32, partial edge chunks", .type = H5T_IEEE_F32LE, .dims = {7, 9}, .chunk = {3, 4}, .index = ChunkIndexKind::btree1});
    // 23 elements in chunks of 5 give 5 chunks, the last with only 3 elements inside the dataset.
    add({.name = "B-tree 1, 1-D int16 big-endian", .type = H5T_STD_I16BE, .dims = {23}, .chunk = {5}, .index = ChunkIndexKind::btree1});
    // A 3 by 2 by 2 grid: 12 chunks, each inflated before its elements are placed.
    add({.name = "B-tree 1, deflate, 3-D int16", .type = H5T_STD_I16LE, .dims = {5, 6, 7}, .chunk = {2, 3, 4},
         .deflate = true, .index = ChunkIndexKind::btree1});
    // A 3 by 3 grid of 4 by 5 chunks; each chunk must be inflated first and unshuffled second, the
    // reverse of the order of writing.
    add({.name = "B-tree 1, shuffle and deflate, float64 big-endian", .type = H5T_IEEE_F64BE, .dims = {11, 13},
         .chunk = {4, 5}, .shuffle = true, .deflate = true, .index = ChunkIndexKind::btree1});
    // 9 rows in chunks of 4 give 3 chunks, the last holding a single row inside the dataset.
    add({.name = "B-tree 1, Fletcher-32, int32 big-endian", .type = H5T_STD_I32BE, .dims = {9, 4}, .chunk = {4, 4},
         .fletcher = true, .index = ChunkIndexKind::btree1});
    add({.name = "B-tree 1, Fletcher-32, shuffle, deflate", .type = H5T_IEEE_F32BE, .dims = {9, 5}, .chunk = {2, 5},
         .shuffle = true, .deflate = true, .fletcher = true, .index = ChunkIndexKind::btree1});
    // Each chunk holds 3 one-byte elements, so the checksum runs over an odd number of bytes and
    // must handle the lone last byte.
    add({.name = "B-tree 1, Fletcher-32 over an odd count of bytes", .type = H5T_STD_I8LE, .dims = {10}, .chunk = {3},
         .fletcher = true, .index = ChunkIndexKind::btree1});
    // A 2 by 2 by 1 by 2 by 2 grid: 16 chunks over five dimensions.
    add({.name = "B-tree 1, 5-D", .type = H5T_STD_I16LE, .dims = {2, 3, 2, 3, 5}, .chunk = {1, 2, 2, 2, 3},
         .index = ChunkIndexKind::btree1});
    // A 1 by 2 by 2 by 2 by 1 by 2 grid: 16 chunks over six dimensions.
    add({.name = "fixed array, 6-D, deflate", .latest = true, .dims = {2, 3, 2, 3, 2, 4}, .chunk = {2, 2, 1, 2, 2, 3},
         .deflate = true, .index = ChunkIndexKind::fixed_array});
    // Only part of the dataset is written, so some chunks are never allocated and their elements
    // must read as the fill value 7.
    add({.name = "B-tree 1, chunks unwritten, fill value", .dims = {12, 5}, .chunk = {2, 2}, .fill = 7,
         .write = Write::head, .index = ChunkIndexKind::btree1});
    add({.name = "B-tree 1, chunks unwritten, no fill value", .type = H5T_IEEE_F64LE, .dims = {12, 5},
         .chunk = {2, 2}, .deflate = true, .write = Write::tail, .index = ChunkIndexKind::btree1});
    // 300 elements in chunks of 2 give 150 chunks, more than one node of the tree holds, so a root
    // sits above the leaf nodes.
    add({.name = "B-tree 1 of two levels", .type = H5T_STD_I16LE, .dims = {300}, .chunk = {2}, .index = ChunkIndexKind::btree1});
    // The 10 by 10 chunk is allowed only because the maximum of 30 by 20 covers it. The one chunk
    // holds the 3 by 2 dataset in its corner.
    add({.name = "B-tree 1, chunk larger than the dataset", .dims = {3, 2}, .max = {30, 20}, .chunk = {10, 10},
         .deflate = true, .index = ChunkIndexKind::btree1});
    // Layout version 4: each chunk index.
    add({.name = "single chunk", .latest = true, .dims = {4, 5}, .chunk = {4, 5}, .index = ChunkIndexKind::single});
    // The chunk equals the dataset, 4 by 5, so there is exactly one chunk, here deflated.
    add({.name = "single chunk, deflate", .latest = true, .type = H5T_IEEE_F64LE, .dims = {4, 5}, .chunk = {4, 5},
         .deflate = true, .index = ChunkIndexKind::single});
    // The implicit index stores no addresses, so its chunks must be allocated when the dataset is
    // created (.early). A 10 by 12 dataset in 3 by 5 chunks gives a 4 by 3 grid.
    add({.name = "implicit", .latest = true, .dims = {10, 12}, .chunk = {3, 5}, .early = true, .index = ChunkIndexKind::implicit});
    // The current size, 10 by 12, gives a 4 by 3 grid of chunks. The maximum, 20 by 13, gives a 7
    // by 3 grid. The two grids differ in their first dimension.
    add({.name = "implicit, below its maximum", .latest = true, .type = H5T_STD_I16BE, .dims = {10, 12},
         .max = {20, 13}, .chunk = {3, 5}, .early = true, .index = ChunkIndexKind::implicit});
    // A 6 by 8 grid: 48 chunks, the last row and column partly outside.
    add({.name = "fixed array", .latest = true, .type = H5T_IEEE_F32LE, .dims = {40, 30}, .chunk = {7, 4}, .index = ChunkIndexKind::fixed_array});
    // A 2 by 3 by 2 grid: 12 deflated chunks.
    add({.name = "fixed array, deflate, 3-D", .latest = true, .type = H5T_STD_I32LE, .dims = {6, 7, 8},
         .chunk = {4, 3, 5}, .deflate = true, .index = ChunkIndexKind::fixed_array});
    // The current 10 by 8 gives a 4 by 3 grid of 3 by 3 chunks; the maximum 25 by 9 gives 9 by 3.
    add({.name = "fixed array, below its maximum", .latest = true, .dims = {10, 8}, .max = {25, 9}, .chunk = {3, 3},
         .shuffle = true, .deflate = true, .index = ChunkIndexKind::fixed_array});
    // Eight chunks of 4 rows, only some written; the rest read as the fill value 2.
    add({.name = "fixed array, chunks unwritten", .latest = true, .dims = {30, 4}, .chunk = {4, 4}, .fill = 2,
         .write = Write::tail, .index = ChunkIndexKind::fixed_array});
    // 3000 chunks of one element each, more than 1024, so the data block is split into pages.
    // Writing only part of the dataset leaves some pages without chunks.
    add({.name = "fixed array, paged", .latest = true, .dims = {3000}, .chunk = {1}, .write = Write::tail, .index = ChunkIndexKind::fixed_array});
    // 1250 chunks with Fletcher-32, so each entry also carries the chunk's filtered size and
    // filter mask.
    add({.name = "fixed array, paged, filtered", .latest = true, .type = H5T_STD_I16LE, .dims = {2500}, .chunk = {2},
         .fletcher = true, .write = Write::head, .index = ChunkIndexKind::fixed_array});
    // A 3 by 2 grid of 4 by 4 chunks. Only the two chunks in the first column of the first two
    // rows are whole. The other four are edge chunks, stored without deflate, and must not be
    // inflated.
    add({.name = "fixed array, edge chunks unfiltered", .latest = true, .dims = {10, 7}, .chunk = {4, 4},
         .deflate = true, .unfiltered_edges = true, .index = ChunkIndexKind::fixed_array});
    // One unlimited dimension: the chunks are indexed along it. 50 by 6 in 4 by 4 chunks gives a
    // 13 by 2 grid.
    add({.name = "extensible array", .latest = true, .dims = {50, 6}, .max = {kUnlimited, 6}, .chunk = {4, 4},
         .deflate = true, .index = ChunkIndexKind::extensible_array});
    // The same grid turned round: 2 by 13, with the unlimited dimension last.
    add({.name = "extensible array, unlimited last", .latest = true, .type = H5T_IEEE_F64LE, .dims = {6, 50},
         .max = {6, kUnlimited}, .chunk = {4, 4}, .index = ChunkIndexKind::extensible_array});
    // The current 6 columns need 2 chunks across; the maximum of 10 would need 3.
    add({.name = "extensible array, below its maximum", .latest = true, .dims = {20, 6}, .max = {kUnlimited, 10},
         .chunk = {4, 4}, .index = ChunkIndexKind::extensible_array});
    // A 2 by 4 by 3 grid now; the maximum of 7 in the last dimension would need 4 chunks there.
    add({.name = "extensible array, 3-D, unlimited in the middle", .latest = true, .type = H5T_IEEE_F32BE,
         .dims = {3, 10, 5}, .max = {3, kUnlimited, 7}, .chunk = {2, 3, 2}, .shuffle = true, .deflate = true,
         .index = ChunkIndexKind::extensible_array});
    // 3000 one-row chunks, more than the index block holds directly, so entries spill into
    // secondary blocks.
    add({.name = "extensible array, secondary blocks", .latest = true, .type = H5T_STD_I16LE, .dims = {3000, 2},
         .max = {kUnlimited, 2}, .chunk = {1, 2}, .index = ChunkIndexKind::extensible_array});
    // 1500 filtered entries, some never written, whose elements read as -1.
    add({.name = "extensible array, secondary blocks, filtered, unwritten", .latest = true, .dims = {1500},
         .max = {kUnlimited}, .chunk = {1}, .fletcher = true, .fill = -1, .write = Write::tail, .index = ChunkIndexKind::extensible_array});
    // Two unlimited dimensions; 9 by 11 in 2 by 3 chunks gives a 5 by 4 grid of 20 chunks.
    add({.name = "B-tree 2", .latest = true, .dims = {9, 11}, .max = {kUnlimited, kUnlimited}, .chunk = {2, 3}, .index = ChunkIndexKind::btree2});
    add({.name = "B-tree 2, filtered", .latest = true, .type = H5T_IEEE_F32BE, .dims = {19, 11},
         .max = {kUnlimited, kUnlimited}, .chunk = {2, 3}, .shuffle = true, .deflate = true, .write = Write::head, .index = ChunkIndexKind::btree2});
    // A 20 by 15 grid: 300 chunk records in the tree.
    add({.name = "B-tree 2, many chunks", .latest = true, .type = H5T_STD_I16LE, .dims = {40, 30},
         .max = {kUnlimited, kUnlimited}, .chunk = {2, 2}, .index = ChunkIndexKind::btree2});
    return recipes;
}

// For every recipe, the file the library wrote is read, and the elements are compared with the
// library's own reading of the same dataset. Chunked recipes also have their layout message
// checked first, so a wrong index kind fails before the elements are compared.
TEST(Hdf5Data, ReadsEveryLayoutAsTheLibraryDoes) {
    for (const Recipe& recipe : layouts()) {
        SCOPED_TRACE(recipe.name);
        const Written written = write(recipe);
        // Only recipes naming a chunk index get the layout check; compact, contiguous and scalar
        // ones go straight to reading.
        if (recipe.index) {
            // The written bytes are unsigned; the byte source takes chars, so the same storage is
            // viewed as char.
            auto source = ByteSource::memory(
                std::span(reinterpret_cast<const char*>(written.file.data()), written.file.size()));
            auto storage = Storage::open(source);
            ASSERT_TRUE(storage);
            const auto header = testing::header_of(*storage, written);
            ASSERT_TRUE(header) << header.error().text;
            const Message* message = header->find(message_type::kLayout);
            ASSERT_NE(message, nullptr);
            const auto layout = parse_layout(message->body, Sizes{}, message->at);
            ASSERT_TRUE(layout) << layout.error().text;
            // The latest format must give layout version 4, which carries the newer chunk indexes;
            // otherwise version 3 is expected.
            EXPECT_EQ(layout->version, recipe.latest ? 4 : 3);
            EXPECT_EQ(layout->index, *recipe.index);
        }
        // Reads with the reader under test; written.expected holds the library's reading of the
        // same dataset.
        const auto elements = read(written);
        ASSERT_TRUE(elements) << elements.error().text;
        EXPECT_EQ(*elements, written.expected);
    }
}

// Past 131060 chunks an extensible array's data blocks hold more than 1024 elements: they are
// paged, and the secondary block above them keeps a bitmap of the pages written.
TEST(Hdf5Data, ReadsAnExtensibleArrayOfPagedDataBlocks) {
    // 135000 one-byte chunks, past the 131060 where data blocks become paged; only the tail is
    // written.
    const Recipe recipe{.name = "paged", .latest = true, .type = H5T_STD_I8LE, .dims = {135000}, .max = {kUnlimited},
                    .chunk = {1}, .write = Write::tail, .index = ChunkIndexKind::extensible_array};
    const Written written = write(recipe);
    const auto elements = read(written);
    ASSERT_TRUE(elements) << elements.error().text;
    EXPECT_EQ(*elements, written.expected);
    // 45000 of the 135000 chunks are allocated, a third, so the bitmap must mark some pages
    // written and others not.
    EXPECT_EQ(written.chunk_count, 45000u);
}

// A null dataspace has no elements, so reading must succeed with an empty result instead of
// failing on the absent storage.
TEST(Hdf5Data, ReadsNoElementOfANullDataspace) {
    const difrak::testing::TempFile temp("null.h5", "");
    const hid_t file = H5Fcreate(temp.path().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t space = H5Screate(H5S_NULL);
    const hid_t set = H5Dcreate2(file, "data", H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(set, 0);
    H5O_info_t info;
    // The header's address is taken while the file is open; it is needed after the file is closed
    // and read back as bytes.
    H5Oget_info_by_name2(file, "data", &info, H5O_INFO_BASIC, H5P_DEFAULT);
    H5Dclose(set);
    H5Sclose(space);
    H5Fclose(file);
    // The bytes are read only after H5Fclose, when the library has flushed the whole file.
    const std::string bytes = difrak::testing::slurp(temp.path());

    auto source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    auto storage = Storage::open(source);
    ASSERT_TRUE(storage);
    // The header is read straight from the address the library gave, without a path lookup.
    const auto read_header = read_object_header(*storage, Sizes{}, info.addr);
    ASSERT_TRUE(read_header) << read_header.error().text;
    const ObjectHeader& header = *read_header;
    const Message* space_message = header.find(message_type::kDataspace);
    const Message* type_message = header.find(message_type::kDatatype);
    ASSERT_TRUE(space_message && type_message);
    const auto parsed_space = parse_dataspace(space_message->body, Sizes{}, space_message->at);
    const auto parsed_type = parse_datatype(type_message->body, type_message->at);
    ASSERT_TRUE(parsed_space && parsed_type);
    ASSERT_TRUE(parsed_space->space.null);
    const auto elements =
        read_data(*storage, Sizes{}, header, data_shape(parsed_space->space, parsed_type->type), 1 << 20);
    ASSERT_TRUE(elements) << elements.error().text;
    EXPECT_TRUE(elements->empty());
}

// Two refusals: elements beyond the byte cap, and elements kept in an external file.
TEST(Hdf5Data, RefusesWhatItDoesNotRead) {
    const Written big = write({.name = "big", .dims = {100}});
    // 100 elements of 4 bytes take 400 bytes, one more than the 399 allowed.
    const auto refused = read(big, big.file, 399);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "a dataset's elements would take 400 bytes, more than the 399 allowed");
    // A cap equal to the size is accepted: the limit is inclusive.
    EXPECT_TRUE(read(big, big.file, 400));

    // The library writes the elements into that file: one of the temporary folder's, not the
    // working folder.
    static const std::string elsewhere = (std::filesystem::temp_directory_path() / "difrak-hdf5-elsewhere.bin").string();
    // The callback gets the dataset creation property list; 40 bytes at offset 0 of the external
    // file hold the 10 four-byte elements.
    const Written external = write({.name = "external", .dims = {10}}, [](hid_t create) {
        H5Pset_external(create, elsewhere.c_str(), 0, 40);
    });
    // The external file is removed before reading, so the refusal must come from the header alone
    // and cannot depend on opening that file.
    std::filesystem::remove(elsewhere);
    const auto outside = read(external);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().text, "a dataset whose elements lie in external files is not read");
}

// A filter the reader does not know, which the library applies (it is registered) or skips
// (it is optional and not registered: each chunk's filter mask says so).
size_t flip_bytes(unsigned, size_t, const unsigned[], size_t nbytes, size_t*, void** buffer) {
    // The filter works in place on the buffer the library passes.
    auto* bytes = static_cast<unsigned char*>(*buffer);
    // XOR with a fixed byte undoes itself, so the same function serves both directions.
    for (size_t i = 0; i < nbytes; ++i) bytes[i] ^= 0x5A;
    // Returning the byte count keeps the buffer's size; in the HDF5 filter convention a return of
    // zero means failure.
    return nbytes;
}

// The filter is registered, so the library applies it when writing and the reader must refuse it.
// A second, unregistered optional filter is skipped by the library, which records the skip in each
// chunk's filter mask, so the reader must honour the mask and read the chunks.
TEST(Hdf5Data, RefusesUnknownFiltersUnlessChunksSkipThem) {
    // The fields are the struct version, the filter id 32000, an encoder and a decoder present,
    // the name, no can_apply or set_local callbacks, and the filter function.
    const H5Z_class2_t lzf_like{H5Z_CLASS_T_VERS, 32000, 1, 1, "flip", nullptr, nullptr, flip_bytes};
    ASSERT_GE(H5Zregister(&lzf_like), 0);
    // Both formats are tried: the earliest (version 1 B-tree) and the latest (version 4 layout).
    for (const bool latest : {false, true}) {
        SCOPED_TRACE(latest ? "latest" : "earliest");
        const Written applied = write({.name = "flip", .latest = latest, .dims = {20}, .chunk = {8},
                                       .filter = H5Z_filter_t{32000}});
        const auto refused = read(applied);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text, "a dataset is compressed with filter 32000, which is not read");

        // Filter 32001 is optional and not registered, so the library skips it on each chunk; only
        // deflate is applied.
        const Written skipped = write({.name = "skipped", .latest = latest, .dims = {20}, .chunk = {8},
                                       .deflate = true, .filter = H5Z_filter_t{32001}, .optional_filter = true});
        const auto read_anyway = read(skipped);
        ASSERT_TRUE(read_anyway) << read_anyway.error().text;
        EXPECT_EQ(*read_anyway, skipped.expected);
    }
    // Unregistered so later tests see the library without the filter.
    H5Zunregister(32000);
}

TEST(Hdf5Data, RefusesAVirtualDataset) {
    const Written source = write({.name = "source", .latest = true, .dims = {4}});
    // No elements are written; the callback makes the dataset virtual, mapping all 4 elements onto
    // "/data" of "other.h5".
    const Written virtual_set = write({.name = "virtual", .latest = true, .dims = {4}, .write = Write::none},
                                      [](hid_t create) {
                                          const hsize_t dims[] = {4};
                                          const hid_t space = H5Screate_simple(1, dims, nullptr);
                                          // The same 4-element selection serves as both the
                                          // virtual and the source selection.
                                          H5Pset_virtual(create, space, "other.h5", "/data", space);
                                          H5Sclose(space);
                                      });
    const auto refused = read(virtual_set);
    ASSERT_FALSE(refused);
    // Only the start of a longer message is fixed, so it is searched for rather than compared
    // whole.
    EXPECT_NE(refused.error().text.find("a virtual dataset"), std::string::npos) << refused.error().text;
}

// The place of the first 8-byte value `value` in `file`.
std::size_t find_u64(const std::vector<unsigned char>& file, std::uint64_t value, std::size_t from = 0) {
    // Every byte offset is tried, aligned or not, from `from` onward; the first match wins. When
    // nothing matches, the file's size is returned.
    for (std::size_t i = from; i + 8 <= file.size(); ++i)
        if (testing::le(file, i) == value) return i;
    return file.size();
}

void put_u64(std::vector<unsigned char>& file, std::size_t at, std::uint64_t value) {
    // Least significant byte first: 0x0102 becomes bytes 02 01 followed by six zeros.
    for (int i = 0; i < 8; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// Makes the checksum of the block of `damaged` around byte `at` right again: the block is the
// one that starts at the nearest signature of an array's block before `at` and ends with a
// checksum that holds in `original`.
void reseal(const std::vector<unsigned char>& original, std::vector<unsigned char>& damaged, std::size_t at) {
    // The signatures are searched in the undamaged copy, so the block's start is found even if the
    // damage hit a signature. Without one, the search stops at byte 0.
    std::size_t start = at;
    while (start > 0 && !(std::memcmp(original.data() + start, "FADB", 4) == 0 ||
                          std::memcmp(original.data() + start, "EAIB", 4) == 0 ||
                          std::memcmp(original.data() + start, "EADB", 4) == 0 ||
                          std::memcmp(original.data() + start, "EASB", 4) == 0))
        --start;
    // The shortest block considered covers the 8-byte value at `at` and a 4-byte checksum after
    // it. Longer ends are tried until the original's checksum holds over the range.
    for (std::size_t end = at + 8 + 4; end <= original.size(); ++end) {
        if (!checksum_holds(std::span(original).subspan(start, end - start))) continue;
        // The lookup3 sum is taken over the damaged bytes up to the checksum, and the sum itself
        // is left out.
        const std::uint32_t sum = lookup3(std::span(damaged).subspan(start, end - 4 - start));
        // Stored least significant byte first, over the old checksum.
        for (int i = 0; i < 4; ++i) damaged[end - 4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(sum >> (8 * i));
        return;
    }
    // Reached only when no end gives a checksum that holds in the original.
    ADD_FAILURE() << "no checksum after byte " << at;
}

// A row of the damage table: the recipe to write, how to change its bytes, and the start of the
// failure text expected.
struct Damage {
    std::string name;
    Recipe recipe;
    // Called with the written file and a copy to change; the copy is what gets read.
    std::function<void(const Written&, std::vector<unsigned char>&)> harm;
    std::string text;  // the start of the failure's text
};

// Each row writes its recipe, damages a copy of the file and expects the reading to fail with the
// given text. The checks inside the reader are reached in order, so some rows reseal checksums to
// get past earlier checks.
TEST(Hdf5Data, RefusesDamagedStorage) {
    // A 5 by 2 grid of 4 by 3 chunks: 10 chunks in a version 1 B-tree.
    const Recipe btree1{.name = "b1", .dims = {20, 6}, .chunk = {4, 3}};
    // 150 chunks, so the version 1 B-tree has a root above its leaves.
    const Recipe deep{.name = "deep", .type = H5T_STD_I16LE, .dims = {300}, .chunk = {2}};
    const Recipe deflated{.name = "deflated", .dims = {20, 6}, .chunk = {4, 3}, .deflate = true};
    const Recipe fletcher{.name = "fletcher", .dims = {20, 6}, .chunk = {4, 3}, .fletcher = true};
    const Recipe fixed{.name = "fixed", .latest = true, .dims = {20, 6}, .chunk = {4, 3}};
    const Recipe extensible{.name = "extensible", .latest = true, .dims = {20, 6}, .max = {kUnlimited, 6},
                          .chunk = {4, 3}};
    // The first 8 bytes in the file equal to the second chunk's address are taken as its index
    // entry and pointed 100 bytes past the end.
    const auto chunk_address_past_end = [](const Written& w, std::vector<unsigned char>& f) {
        put_u64(f, find_u64(f, w.chunk_addresses[1]), f.size() + 100);
    };
    // The same, with the checksum of the array's block that names the chunk made right again.
    const auto chunk_address_past_end_sealed = [](const Written& w, std::vector<unsigned char>& f) {
        const std::size_t at = find_u64(f, w.chunk_addresses[1]);
        put_u64(f, at, f.size() + 100);
        // The original bytes locate the block; its checksum is recomputed over the damaged bytes.
        reseal(w.file, f, at);
    };
    const std::vector<Damage> table = {
        {"chunk address past the end", btree1, chunk_address_past_end, "a chunk lies past the end of the file"},
        {"chunk address past the end, fixed array", fixed, chunk_address_past_end_sealed,
         "a chunk lies past the end of the file"},
        {"chunk address past the end, extensible array", extensible, chunk_address_past_end_sealed,
         "a chunk lies past the end of the file"},
        {"fixed array's data block changed", fixed, chunk_address_past_end, "a fixed array's data block fails its checksum"},
        {"extensible array's index block changed", extensible, chunk_address_past_end,
         "an extensible array's block EAIB fails its checksum"},
        {"B-tree node named twice", deep,
         [](const Written&, std::vector<unsigned char>& f) {
             // The root's second child made its first: the same subtree twice.
             const std::size_t tree = [&] {
                 // Finds the first node with signature TREE, node type 1 (chunks) and level 1: the
                 // root above the leaves.
                 for (std::size_t i = 0; i + 4 <= f.size(); ++i)
                     if (std::memcmp(f.data() + i, "TREE", 4) == 0 && f[i + 4] == 1 && f[i + 5] == 1) return i;
                 return f.size();
             }();
             ASSERT_LT(tree, f.size());
             // A key holds a 4-byte size and a 4-byte filter mask, then one 8-byte offset per
             // dimension plus one more. For rank 1 that is 8 + 16 = 24 bytes.
             const std::size_t key = 8 + 8 * 2;
             // The node's header is 24 bytes (signature, type, level, entry count, two sibling
             // addresses); keys and child addresses then alternate, so the second child lies one
             // address and one key past the first.
             const std::size_t first_child = tree + 24 + key, second_child = first_child + 8 + key;
             // The root now names its first subtree twice, so the same chunks would be visited
             // twice.
             put_u64(f, second_child, testing::le(f, first_child));
         },
         "a B-tree of chunks names one node twice"},
        {"B-tree node pointing to its own root", deep,
         [](const Written&, std::vector<unsigned char>& f) {
             // In the first level-1 node, the first child lies past the 24-byte header and one
             // 24-byte key; it is pointed back at the node itself.
             for (std::size_t i = 0; i + 4 <= f.size(); ++i)
                 if (std::memcmp(f.data() + i, "TREE", 4) == 0 && f[i + 4] == 1 && f[i + 5] == 1) {
                     // The node's own address is its file offset i.
                     put_u64(f, i + 24 + 24, i);
                     return;
                 }
         },
         "a B-tree of chunks names one node twice"},
        {"same chunk twice", btree1,
         [](const Written&, std::vector<unsigned char>& f) {
             // The second key's place made the first's.
             for (std::size_t i = 0; i + 4 <= f.size(); ++i)
                 if (std::memcmp(f.data() + i, "TREE", 4) == 0 && f[i + 4] == 1 && f[i + 5] == 0) {
                     // For rank 2 a key is 8 + 3 * 8 = 32 bytes.
                     const std::size_t key = 8 + 8 * 3;
                     // Copies the first key's two dimension offsets (16 bytes) onto the second
                     // key's offsets, past its size, mask and the first child address, so two keys
                     // name the same chunk.
                     std::memcpy(f.data() + i + 24 + key + 8 + 8, f.data() + i + 24 + 8, 16);
                     return;
                 }
         },
         "a dataset names one chunk twice"},
        {"chunk offset no multiple of the chunk's size", btree1,
         [](const Written&, std::vector<unsigned char>& f) {
             for (std::size_t i = 0; i + 4 <= f.size(); ++i)
                 if (std::memcmp(f.data() + i, "TREE", 4) == 0 && f[i + 4] == 1 && f[i + 5] == 0) {
                     // Past the header, the first key and child, and the second key's size, mask
                     // and first offset: the low byte of its offset in the last dimension. An
                     // offset of 3 becomes 4, no multiple of the chunk's 3 columns.
                     f[i + 24 + 32 + 8 + 8 + 8] += 1;  // the second key's offset in the last dimension
                     return;
                 }
         },
         "a chunk's offset is no multiple of the chunk's size"},
        {"chunk outside the dataset", btree1,
         [](const Written&, std::vector<unsigned char>& f) {
             for (std::size_t i = 0; i + 4 <= f.size(); ++i)
                 if (std::memcmp(f.data() + i, "TREE", 4) == 0 && f[i + 4] == 1 && f[i + 5] == 0) {
                     // The low byte of the second key's first offset set to 40, past the dataset's
                     // 20 rows.
                     f[i + 24 + 32 + 8 + 8] = 40;  // the second key's offset in the first dimension
                     return;
                 }
         },
         "a chunk lies outside its dataset"},
        {"corrupt deflate stream", deflated,
         [](const Written& w, std::vector<unsigned char>& f) {
             // The first two bytes, the zlib header, are kept, so the failure lies in the stream
             // and not in its header.
             for (hsize_t i = 2; i < w.chunk_sizes[0]; ++i) f[w.chunk_addresses[0] + i] = 0xFF;
         },
         "a chunk's deflate stream is corrupt"},
        {"deflate stream without zlib header", deflated,
         [](const Written& w, std::vector<unsigned char>& f) { f[w.chunk_addresses[0]] = 0x77; },
         "a chunk's deflate stream has no zlib header"},
        {"wrong Fletcher-32", fletcher,
         [](const Written& w, std::vector<unsigned char>& f) { f[w.chunk_addresses[2] + 5] ^= 1; },
         "a chunk fails its Fletcher-32 checksum"},
        {"fixed array without signature", fixed,
         [](const Written&, std::vector<unsigned char>& f) {
             // Every FAHD signature is spoiled, so no fixed array header is found.
             for (std::size_t i = 0; i + 4 <= f.size(); ++i)
                 if (std::memcmp(f.data() + i, "FAHD", 4) == 0) f[i] = 'X';
         },
         "a fixed array of chunks has no signature"},
        {"extensible array index block without signature", extensible,
         [](const Written&, std::vector<unsigned char>& f) {
             // Every EAIB signature is spoiled; the failure names the block kind that was
             // expected.
             for (std::size_t i = 0; i + 4 <= f.size(); ++i)
                 if (std::memcmp(f.data() + i, "EAIB", 4) == 0) f[i] = 'X';
         },
         "an extensible array's block has no signature EAIB"},
    };
    for (const Damage& row : table) {
        SCOPED_TRACE(row.name);
        const Written written = write(row.recipe);
        // Rows use the addresses of chunks 0, 1 and 2, so at least three must exist.
        ASSERT_GE(written.chunk_addresses.size(), 3u);
        std::vector<unsigned char> file = written.file;
        row.harm(written, file);
        // A harm that leaves the bytes unchanged would make the row prove nothing.
        ASSERT_NE(file, written.file);
        const auto result = read(written, file);
        ASSERT_FALSE(result);
        // Only the start of the failure text is compared; what follows may vary with the damage.
        EXPECT_EQ(result.error().text.substr(0, row.text.size()), row.text) << result.error().text;
    }
}

// Every byte of the file set to another value, and every prefix of it: the reading fails, or
// gives elements of the right size, never reads outside the input (the sanitizers watch).
TEST(Hdf5Data, SurvivesEveryDamagedByteAndPrefix) {
    // Each recipe exercises a different chunk index or structure, kept small so that damaging each
    // byte stays cheap.
    const std::vector<Recipe> recipes = {
        {.name = "b1 deflate", .dims = {12, 6}, .chunk = {4, 3}, .deflate = true, .fletcher = true},
        {.name = "fixed", .latest = true, .type = H5T_STD_I16LE, .dims = {12, 6}, .chunk = {4, 3}, .shuffle = true},
        {.name = "extensible", .latest = true, .dims = {60}, .max = {kUnlimited}, .chunk = {2}},
        {.name = "btree2", .latest = true, .dims = {8, 6}, .max = {kUnlimited, kUnlimited}, .chunk = {4, 3}},
        {.name = "fixed array, paged", .latest = true, .type = H5T_STD_I8LE, .dims = {1100}, .chunk = {1},
         .write = Write::tail},
        {.name = "extensible array, secondary block", .latest = true, .type = H5T_STD_I8LE, .dims = {300},
         .max = {kUnlimited}, .chunk = {1}},
    };
    for (const Recipe& recipe : recipes) {
        SCOPED_TRACE(recipe.name);
        const Written written = write(recipe);
        // Every byte of the smaller files, some 5000 places in the larger ones.
        const std::size_t step = written.file.size() / 5000 + 1;
        // A file of 12000 bytes gives a step of 3, so about 4000 places are damaged; files under
        // 5000 bytes are damaged at every byte.
        for (std::size_t i = 0; i < written.file.size(); i += step) {
            for (const unsigned char value : std::vector<unsigned char>{0x00, 0xFF, 0x7F}) {
                std::vector<unsigned char> file = written.file;
                // A byte already holding the value would leave the file unchanged; it is skipped.
                if (file[i] == value) continue;
                file[i] = value;
                // The 1 MiB cap refuses any damaged shape whose elements would take more, so a
                // spoiled size cannot lead to a huge allocation.
                const auto result = read(written, file, 1 << 20);
                // Damage may change element values without being detected, so only the count is
                // checked when the reading succeeds.
                if (result) {
                    EXPECT_EQ(result->size(), written.expected.size());
                }
            }
        }
        // Every seventh prefix length is tried, from one byte up to one byte short of the whole
        // file.
        for (std::size_t n = 1; n < written.file.size(); n += 7) {
            const std::vector<unsigned char> file(written.file.begin(), written.file.begin() + static_cast<long>(n));
            const auto result = read(written, file, 1 << 20);
            if (result) {
                // A prefix has no changed bytes, only missing ones, so any reading that succeeds
                // must give exactly the expected elements.
                EXPECT_EQ(*result, written.expected) << "prefix of " << n;
            }
        }
    }
}

}  // namespace
}  // namespace difrak::hdf5
