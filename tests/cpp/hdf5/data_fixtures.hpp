#pragma once
// Datasets written by the HDF5 library to a file on disk, with the library's own reading of their
// stored elements to compare with, and our reading of them.

#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hdf5/data.hpp"
#include "hdf5/layout.hpp"
#include "hdf5/storage.hpp"
#include "hdf5/object_header.hpp"
#include "helpers.hpp"

namespace difrak::hdf5::testing {

struct Recipe {
    std::string name{};
    bool latest = false;  // the latest file format (layout version 4), else the earliest
    hid_t type = H5T_STD_I32LE;
    std::vector<hsize_t> dims{};
    std::vector<hsize_t> max{};    // empty: the same as dims
    std::vector<hsize_t> chunk{};  // empty: contiguous, or compact
    bool compact = false;
    bool shuffle = false, deflate = false, fletcher = false;
    std::optional<H5Z_filter_t> filter{};  // another filter, through H5Pset_filter
    bool optional_filter = false;
    bool early = false;                  // storage allocated when the dataset is made
    bool unfiltered_edges = false;       // H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS
    std::optional<double> fill{};
    enum class Write { all, head, tail, none } write = Write::all;  // head, tail: a third along dim 0
    std::optional<ChunkIndexKind> index{};  // the chunk index the library is expected to choose
};

struct Written {
    std::vector<unsigned char> file;
    std::uint64_t header = 0;  // the dataset's object header's address
    DataShape shape;
    std::vector<unsigned char> expected;  // the library's reading, in the stored type
    hsize_t chunk_count = 0;
    std::vector<haddr_t> chunk_addresses;  // where there are at most 2000 chunks
    std::vector<hsize_t> chunk_sizes;
};

inline double pattern(std::size_t i) { return static_cast<double>(static_cast<long>(i * 37 % 2001) - 1000) * 0.5; }

// `extra` may change the dataset creation properties before the dataset is made.
inline Written write(const Recipe& recipe, const std::function<void(hid_t)>& extra = {}) {
    Written out;
    const difrak::testing::TempFile temp("data.h5", "");
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_libver_bounds(access, recipe.latest ? H5F_LIBVER_LATEST : H5F_LIBVER_EARLIEST, H5F_LIBVER_LATEST);
    const hid_t file = H5Fcreate(temp.path().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
    EXPECT_GE(file, 0);
    const int rank = static_cast<int>(recipe.dims.size());
    const hid_t space = H5Screate_simple(rank, recipe.dims.data(), recipe.max.empty() ? nullptr : recipe.max.data());
    const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
    if (recipe.compact) H5Pset_layout(create, H5D_COMPACT);
    if (!recipe.chunk.empty()) H5Pset_chunk(create, rank, recipe.chunk.data());
    if (recipe.fletcher) H5Pset_fletcher32(create);
    if (recipe.shuffle) H5Pset_shuffle(create);
    if (recipe.deflate) H5Pset_deflate(create, 6);
    if (recipe.filter) H5Pset_filter(create, *recipe.filter, recipe.optional_filter ? H5Z_FLAG_OPTIONAL : 0, 0, nullptr);
    if (recipe.early) H5Pset_alloc_time(create, H5D_ALLOC_TIME_EARLY);
    if (recipe.unfiltered_edges) H5Pset_chunk_opts(create, H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS);
    if (recipe.fill) {
        H5Pset_fill_value(create, H5T_NATIVE_DOUBLE, &*recipe.fill);
    }
    if (extra) extra(create);
    const hid_t set = H5Dcreate2(file, "data", recipe.type, space, H5P_DEFAULT, create, H5P_DEFAULT);
    EXPECT_GE(set, 0) << recipe.name;

    hsize_t count = 1;
    for (const auto n : recipe.dims) count *= n;
    if (recipe.write != Recipe::Write::none && count > 0) {
        std::vector<hsize_t> start(recipe.dims.size(), 0), block = recipe.dims;
        if (recipe.write != Recipe::Write::all) {
            block[0] = recipe.dims[0] / 3;
            if (recipe.write == Recipe::Write::tail) start[0] = recipe.dims[0] - block[0];
        }
        hsize_t n = 1;
        for (const auto b : block) n *= b;
        std::vector<double> values(n);
        for (std::size_t i = 0; i < n; ++i) values[i] = pattern(i);
        const hid_t memory = H5Screate_simple(rank, block.data(), nullptr);
        H5Sselect_hyperslab(space, H5S_SELECT_SET, start.data(), nullptr, block.data(), nullptr);
        EXPECT_GE(H5Dwrite(set, H5T_NATIVE_DOUBLE, memory, space, H5P_DEFAULT, values.data()), 0) << recipe.name;
        H5Sclose(memory);
        H5Sselect_all(space);
    }
    const std::size_t size = H5Tget_size(recipe.type);
    out.expected.resize(count * size);
    if (count > 0) {
        EXPECT_GE(H5Dread(set, recipe.type, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.expected.data()), 0) << recipe.name;
    }
    H5Fflush(file, H5F_SCOPE_GLOBAL);
    hsize_t chunks = 0;
    const hid_t stored_space = H5Dget_space(set);
    if (!recipe.chunk.empty() && H5Dget_num_chunks(set, stored_space, &chunks) >= 0) {
        out.chunk_count = chunks;
        // The library finds the i-th chunk by walking its index from the start each time.
        for (hsize_t i = 0; i < chunks && chunks <= 2000; ++i) {
            std::vector<hsize_t> offset(recipe.dims.size());
            unsigned mask = 0;
            haddr_t address = 0;
            hsize_t stored = 0;
            H5Dget_chunk_info(set, stored_space, i, offset.data(), &mask, &address, &stored);
            out.chunk_addresses.push_back(address);
            out.chunk_sizes.push_back(stored);
        }
    }
    H5Sclose(stored_space);
    H5O_info_t info;
    H5Oget_info_by_name2(file, "data", &info, H5O_INFO_BASIC, H5P_DEFAULT);
    out.header = info.addr;
    H5Dclose(set);
    H5Pclose(create);
    H5Sclose(space);
    H5Fclose(file);
    H5Pclose(access);
    const std::string bytes = difrak::testing::slurp(temp.path());
    out.file.assign(bytes.begin(), bytes.end());
    out.shape.dims.assign(recipe.dims.begin(), recipe.dims.end());
    if (!recipe.max.empty()) out.shape.max_dims.assign(recipe.max.begin(), recipe.max.end());
    out.shape.element_size = static_cast<std::uint32_t>(size);
    return out;
}

// The 8-byte little-endian number at byte `at` of `bytes`.
inline std::uint64_t le(std::span<const unsigned char> bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;) value = value << 8 | bytes[at + i];
    return value;
}

// The dataset's object header in `storage`.
inline std::expected<ObjectHeader, Failure> header_of(Storage& storage, const Written& written) {
    return read_object_header(storage, Sizes{}, written.header);
}

// Our reading of the dataset in `file`: the written one's bytes, or some of them damaged (its
// header too).
inline std::expected<std::vector<unsigned char>, Failure> read(const Written& written,
                                                               const std::vector<unsigned char>& file,
                                                               std::uint64_t most_bytes = std::uint64_t{1} << 30) {
    auto source = ByteSource::memory(std::span(reinterpret_cast<const char*>(file.data()), file.size()));
    auto storage = Storage::open(source);
    if (!storage) return std::unexpected(storage.error());
    auto header = header_of(*storage, written);
    if (!header) return std::unexpected(header.error());
    return read_data(*storage, Sizes{}, *header, written.shape, most_bytes);
}

inline std::expected<std::vector<unsigned char>, Failure> read(const Written& written) { return read(written, written.file); }

}  // namespace difrak::hdf5::testing
