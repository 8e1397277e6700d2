/*
 * Each H5Writer owns one file. The constructor creates it in a temporary directory with property
 * lists set from Options, the other members add objects through the open handle, and bytes()
 * closes it and reads it back. Calls must come in that order, because bytes() leaves the handle at
 * -1 and any later write would go to no file. Failed library calls are recorded as non-fatal test
 * failures, so a test goes on and fails at its own checks. The writer cannot be copied, since two
 * copies would close one handle twice.
 */
#pragma once
// Small HDF5 files written by the HDF5 library for the reader's tests: groups, links, datasets
// and attributes by path, in the earliest layout (superblock 0, version 1 object headers) or the
// latest (superblock 3, version 2 object headers), then the file's bytes once it is closed.

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.hpp"

namespace difrak::hdf5::testing {

// The constructor uses this to choose the library's format bounds: earliest lets the library use
// its oldest format, and latest forces the newest.
enum class Layout { earliest, latest };

inline const char* layout_name(Layout layout) { return layout == Layout::earliest ? "earliest" : "latest"; }

class H5Writer {
public:
    struct Options {
        Layout layout = Layout::earliest;
        // Bytes reserved before the superblock; 0 leaves the default and skips the call.
        hsize_t user_block = 0;
        // These go to H5Pset_sizes for every file, whether or not they are the defaults.
        std::size_t offset_size = 8, length_size = 8;  // of addresses and lengths
        unsigned chunk_index_k = 0;                   // set: superblock version 1 in the earliest layout
    };
    // The file lives at fixture.h5 inside the directory that dir_ gives.
    explicit H5Writer(Options options) : dir_("unused", "") {
        path_ = dir_.dir() + "/fixture.h5";
        const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
        if (options.layout == Layout::latest) H5Pset_libver_bounds(access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
        else H5Pset_libver_bounds(access, H5F_LIBVER_EARLIEST, H5F_LIBVER_LATEST);
        const hid_t create = H5Pcreate(H5P_FILE_CREATE);
        if (options.user_block) H5Pset_userblock(create, options.user_block);
        H5Pset_sizes(create, options.offset_size, options.length_size);
        if (options.chunk_index_k) H5Pset_istore_k(create, options.chunk_index_k);
        // H5F_ACC_TRUNC replaces any file already at that path.
        file_ = H5Fcreate(path_.c_str(), H5F_ACC_TRUNC, create, access);
        // The property lists can be closed at once, because the library keeps its own copies with
        // the file.
        H5Pclose(create);
        H5Pclose(access);
        // This check is non-fatal: file_ stays negative, and the later calls fail on it.
        EXPECT_GE(file_, 0);
    }
    // Options{layout} leaves every other option at its default.
    explicit H5Writer(Layout layout = Layout::earliest) : H5Writer(Options{layout}) {}
    H5Writer(const H5Writer&) = delete;
    H5Writer& operator=(const H5Writer&) = delete;
    // Closes the file when bytes() was never called.
    ~H5Writer() { close(); }

    hid_t id() const { return file_; }

    // A group; `creation_order` makes it track (and index) its links' creation order.
    void group(const std::string& path, bool creation_order = false) {
        const hid_t create = H5Pcreate(H5P_GROUP_CREATE);
        // Tracked and indexed are set together, so the group keeps a creation-order index
        // alongside its names.
        if (creation_order) H5Pset_link_creation_order(create, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
        const hid_t g = H5Gcreate2(file_, path.c_str(), H5P_DEFAULT, create, H5P_DEFAULT);
        EXPECT_GE(g, 0) << path;
        H5Pclose(create);
        // Only the group's presence in the file matters, so its handle is closed at once.
        H5Gclose(g);
    }
    void doubles(const std::string& path, const std::vector<double>& values) {
        const hsize_t n = values.size();
        const hid_t space = H5Screate_simple(1, &n, nullptr);
        // The values are stored as little-endian IEEE doubles on any machine, and H5Dwrite
        // converts them from native doubles.
        const hid_t d = H5Dcreate2(file_, path.c_str(), H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        EXPECT_GE(d, 0) << path;
        H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
        H5Dclose(d);
        H5Sclose(space);
    }
    void soft(const std::string& path, const std::string& target) {
        // The target is not checked, so a soft link may dangle.
        EXPECT_GE(H5Lcreate_soft(target.c_str(), file_, path.c_str(), H5P_DEFAULT, H5P_DEFAULT), 0) << path;
    }
    void external(const std::string& path, const std::string& file, const std::string& object) {
        EXPECT_GE(H5Lcreate_external(file.c_str(), object.c_str(), file_, path.c_str(), H5P_DEFAULT, H5P_DEFAULT), 0);
    }
    void committed_type(const std::string& path) {
        // The predefined type is copied, because the library will not commit a predefined type
        // itself.
        const hid_t t = H5Tcopy(H5T_STD_I32LE);
        EXPECT_GE(H5Tcommit2(file_, path.c_str(), t, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), 0);
        H5Tclose(t);
    }

    // An attribute of the object at `path`, `n` elements (a scalar when dims is empty) of `file_type`.
    void attribute(const std::string& path, const std::string& name, hid_t file_type, hid_t memory_type,
                   const std::vector<hsize_t>& dims, const void* values) {
        // Empty dims give a scalar dataspace of one element.
        const hid_t space = dims.empty() ? H5Screate(H5S_SCALAR)
                                         : H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
        const hid_t a = H5Acreate_by_name(file_, path.c_str(), name.c_str(), file_type, space, H5P_DEFAULT,
                                          H5P_DEFAULT, H5P_DEFAULT);
        EXPECT_GE(a, 0) << path << " " << name;
        // The library converts from memory_type to file_type while writing.
        EXPECT_GE(H5Awrite(a, memory_type, values), 0) << name;
        H5Aclose(a);
        H5Sclose(space);
    }
    void attribute_texts(const std::string& path, const std::string& name, const std::vector<std::string>& texts,
                         bool scalar = false) {
        const hid_t t = H5Tcopy(H5T_C_S1);
        // With variable length, each element is passed as a pointer to a NUL-terminated string.
        H5Tset_size(t, H5T_VARIABLE);
        H5Tset_cset(t, H5T_CSET_UTF8);
        std::vector<const char*> pointers;
        // The pointers stay valid because texts outlives the write below.
        for (const auto& text : texts) pointers.push_back(text.c_str());
        attribute(path, name, t, t, scalar ? std::vector<hsize_t>{} : std::vector<hsize_t>{texts.size()},
                  pointers.data());
        H5Tclose(t);
    }
    void attribute_fixed_text(const std::string& path, const std::string& name, std::string text, std::size_t size,
                              H5T_str_t padding) {
        const hid_t t = H5Tcopy(H5T_C_S1);
        H5Tset_size(t, size);
        H5Tset_strpad(t, padding);
        // The text is padded with spaces or NULs up to `size`, or cut if it is longer, so exactly
        // `size` bytes are written.
        text.resize(size, padding == H5T_STR_SPACEPAD ? ' ' : '\0');
        attribute(path, name, t, t, {}, text.data());
        H5Tclose(t);
    }
    // h5py's booleans: an enumeration over a signed byte with FALSE 0 and TRUE 1.
    void attribute_bools(const std::string& path, const std::string& name, const std::vector<std::int8_t>& values) {
        // The base type is a signed 8-bit integer, so `values` supplies one byte per element.
        const hid_t t = H5Tenum_create(H5T_NATIVE_INT8);
        std::int8_t no = 0, yes = 1;
        H5Tenum_insert(t, "FALSE", &no);
        H5Tenum_insert(t, "TRUE", &yes);
        attribute(path, name, t, t, {values.size()}, values.data());
        H5Tclose(t);
    }

    // Closes the file and gives its bytes.
    std::string bytes() {
        // Closing first flushes the file, so the bytes read back are complete.
        close();
        return difrak::testing::slurp(path_);
    }
    const std::string& path() const { return path_; }

private:
    void close() {
        // file_ is set to -1 after a close, so the destructor that follows bytes() closes nothing
        // twice.
        if (file_ >= 0) H5Fclose(file_);
        file_ = -1;
    }
    difrak::testing::TempFile dir_;
    std::string path_;
    hid_t file_ = -1;
};

}  // namespace difrak::hdf5::testing
