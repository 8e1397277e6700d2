// The real NeXus files: every dataset's stored elements read by this reader, compared with the
// HDF5 library's reading of the same file.

#include <gtest/gtest.h>
#include <hdf5.h>

#include <string>
#include <vector>

#include "helpers.hpp"
#include "hdf5/data.hpp"
#include "hdf5/dataspace.hpp"
#include "hdf5/datatype.hpp"
#include "hdf5/file.hpp"
#include "hdf5/object_header.hpp"

namespace difrak::hdf5 {
namespace {

// One dataset as the HDF5 library sees it: its path, its object header's address, and, when
// comparable, the elements the library read.
struct LibraryDataset {
    std::string path;
    haddr_t address = 0;
    bool comparable = false;  // stored bytes the library hands back as they are (no heap references)
    std::vector<unsigned char> stored;
};

// For each dataset it records the path and header address. When comparable, it also reads every
// element in the file's own type, so the bytes come back as stored. Other object kinds are passed
// over, and returning 0 lets the visit go on.
herr_t collect(hid_t file, const char* name, const H5O_info_t* info, void* data) {
    if (info->type != H5O_TYPE_DATASET) return 0;
    LibraryDataset d{name, info->addr, false, {}};
    const hid_t set = H5Dopen2(file, name, H5P_DEFAULT);
    const hid_t type = H5Dget_type(set);
    const hid_t space = H5Dget_space(set);
    const auto type_class = H5Tget_class(type);
    // H5Tdetect_class also catches variable-length members nested inside compound or array types,
    // which the class check alone would miss.
    d.comparable = type_class != H5T_VLEN && type_class != H5T_REFERENCE && H5Tis_variable_str(type) <= 0 &&
                   H5Tdetect_class(type, H5T_VLEN) <= 0;
    if (d.comparable) {
        d.stored.resize(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)) * H5Tget_size(type));
        EXPECT_GE(H5Dread(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, d.stored.data()), 0) << name;
    }
    H5Sclose(space);
    H5Tclose(type);
    H5Dclose(set);
    static_cast<std::vector<LibraryDataset>*>(data)->push_back(std::move(d));
    return 0;
}

class Hdf5DataRealFile : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Hdf5, Hdf5DataRealFile,
                         ::testing::Values("nexus/nomad_XRD-918-16_10_NXxrd_pan.hdf5",
                                           "nexus/nomad_XRD-918-16_10_plain_hdf5_no_nxclass.h5",
                                           "nexus/plaid_maxiv_scan-0100_1D_demo_NXazint1d.h5"));

TEST_P(Hdf5DataRealFile, EveryDatasetReadsAsTheLibraryReadsIt) {
    DIFRAK_REAL_FILE(path, GetParam());
    std::vector<LibraryDataset> library;
    const hid_t h5 = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(h5, 0);
    H5Ovisit2(h5, H5_INDEX_NAME, H5_ITER_INC, collect, &library, H5O_INFO_BASIC);
    H5Fclose(h5);
    ASSERT_FALSE(library.empty());

    auto source = ByteSource::open_file(path);
    ASSERT_TRUE(source);
    auto file = File::open(*source);
    ASSERT_TRUE(file) << file.error().text;
    std::size_t compared = 0;
    for (const auto& d : library) {
        SCOPED_TRACE(d.path);
        // Each header is read at the address the library reported, so both readings are of the
        // same object.
        auto header = read_object_header(file->storage(), file->sizes(), d.address);
        ASSERT_TRUE(header) << header.error().text;
        const Object object{Kind::dataset, std::move(*header)};
        auto space = file->dataspace(object);
        auto type = file->datatype(object);
        ASSERT_TRUE(space && type);
        const DataShape shape = data_shape(*space, *type);
        auto elements = read_data(file->storage(), file->sizes(), object.header, shape, std::uint64_t{1} << 30);
        ASSERT_TRUE(elements) << elements.error().text;
        // The total size is checked for every dataset, but the bytes only for comparable ones.
        EXPECT_EQ(elements->size(), space->count().value_or(0) * type->size);
        if (!d.comparable) continue;
        EXPECT_EQ(*elements, d.stored);
        ++compared;
    }
    // At least one dataset in the file must have had its bytes compared.
    EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace difrak::hdf5
