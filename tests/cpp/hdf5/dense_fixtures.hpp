#pragma once
// Files written by the HDF5 library for the tests of dense storage (version 2 B-trees and
// fractal heaps), and the addresses of their structures, so that a test can damage their bytes.

#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "hdf5/attribute.hpp"
#include "hdf5/link.hpp"
#include "hdf5/object_header.hpp"
#include "hdf5/storage.hpp"

namespace difrak::hdf5::testing {

struct WrittenFile {
    std::string bytes;
    std::map<std::string, std::uint64_t> addresses;  // of the objects asked for, by path
};

// A file of the latest layout (version 2 object headers, 8-byte addresses and lengths) that
// `build` fills, written to disk and read back once closed; with the header addresses of the
// objects at `paths`.
inline WrittenFile write_file(const std::function<void(hid_t)>& build, const std::vector<std::string>& paths) {
    ::difrak::testing::TempFile disk("dense.h5", "");
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_libver_bounds(access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    const hid_t file = H5Fcreate(disk.path().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
    H5Pclose(access);
    EXPECT_GE(file, 0);
    WrittenFile written;
    build(file);
    for (const auto& path : paths) {
        H5O_info_t info;
        EXPECT_GE(H5Oget_info_by_name2(file, path.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT), 0) << path;
        written.addresses[path] = info.addr;
    }
    H5Fclose(file);
    written.bytes = ::difrak::testing::slurp(disk.path());
    return written;
}

// A group at `path` holding `count` hard links to one small dataset, kept in dense storage from
// the first link; the names are "link-0", "link-1"... Creation order is tracked and indexed when
// `creation_order` is set. Returns the names.
inline std::set<std::string> dense_group(hid_t file, const std::string& path, int count, bool creation_order) {
    const hid_t create = H5Pcreate(H5P_GROUP_CREATE);
    H5Pset_link_phase_change(create, 0, 0);
    if (creation_order) H5Pset_link_creation_order(create, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
    const hid_t group = H5Gcreate2(file, path.c_str(), H5P_DEFAULT, create, H5P_DEFAULT);
    H5Pclose(create);
    EXPECT_GE(group, 0);
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t target = H5Dcreate2(file, (path + "-target").c_str(), H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT,
                                    H5P_DEFAULT);
    H5Sclose(space);
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        const std::string name = "link-" + std::to_string(i);
        EXPECT_GE(H5Lcreate_hard(target, ".", group, name.c_str(), H5P_DEFAULT, H5P_DEFAULT), 0);
        names.insert(name);
    }
    H5Dclose(target);
    H5Gclose(group);
    return names;
}

// The bytes of attribute `i` of `dense_attributes`.
inline std::vector<unsigned char> attribute_value(int i, std::size_t size) {
    std::vector<unsigned char> value(size);
    for (std::size_t j = 0; j < size; ++j) value[j] = static_cast<unsigned char>(i * 7 + static_cast<int>(j) * 13);
    return value;
}

// A group at `path` with `count` attributes kept in dense storage from the first, "attr-0",
// "attr-1"..., each an array of `size` bytes (`attribute_value`). Returns the names.
inline std::set<std::string> dense_attributes(hid_t file, const std::string& path, int count, std::size_t size) {
    const hid_t create = H5Pcreate(H5P_GROUP_CREATE);
    H5Pset_attr_phase_change(create, 0, 0);
    const hid_t group = H5Gcreate2(file, path.c_str(), H5P_DEFAULT, create, H5P_DEFAULT);
    H5Pclose(create);
    EXPECT_GE(group, 0);
    const hsize_t dims[1] = {size};
    const hid_t space = H5Screate_simple(1, dims, nullptr);
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        const std::string name = "attr-" + std::to_string(i);
        const hid_t attribute = H5Acreate2(group, name.c_str(), H5T_NATIVE_UCHAR, space, H5P_DEFAULT, H5P_DEFAULT);
        EXPECT_GE(attribute, 0);
        EXPECT_GE(H5Awrite(attribute, H5T_NATIVE_UCHAR, attribute_value(i, size).data()), 0);
        H5Aclose(attribute);
        names.insert(name);
    }
    H5Sclose(space);
    H5Gclose(group);
    return names;
}

// The names of a group's links, as the library lists them.
inline std::set<std::string> library_link_names(const std::string& bytes, const std::string& path) {
    ::difrak::testing::TempFile disk("listed.h5", bytes);
    const hid_t file = H5Fopen(disk.path().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    EXPECT_GE(file, 0);
    std::set<std::string> names;
    H5Literate_by_name(
        file, path.c_str(), H5_INDEX_NAME, H5_ITER_INC, nullptr,
        [](hid_t, const char* name, const H5L_info_t*, void* out) -> herr_t {
            static_cast<std::set<std::string>*>(out)->insert(name);
            return 0;
        },
        &names, H5P_DEFAULT);
    H5Fclose(file);
    return names;
}

// The names of an object's attributes, as the library lists them.
inline std::set<std::string> library_attribute_names(const std::string& bytes, const std::string& path) {
    ::difrak::testing::TempFile disk("listed.h5", bytes);
    const hid_t file = H5Fopen(disk.path().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    EXPECT_GE(file, 0);
    std::set<std::string> names;
    H5Aiterate_by_name(
        file, path.c_str(), H5_INDEX_NAME, H5_ITER_INC, nullptr,
        [](hid_t, const char* name, const H5A_info_t*, void* out) -> herr_t {
            static_cast<std::set<std::string>*>(out)->insert(name);
            return 0;
        },
        &names, H5P_DEFAULT);
    H5Fclose(file);
    return names;
}

inline std::uint64_t load(const std::string& bytes, std::size_t at, unsigned n) {
    std::uint64_t value = 0;
    for (unsigned i = n; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

inline void store(std::string& bytes, std::size_t at, unsigned n, std::uint64_t value) {
    for (unsigned i = 0; i < n; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i) & 0xFF);
}

// The addresses a link info or attribute info message names.
struct DenseAddresses {
    std::uint64_t heap = 0;
    std::uint64_t name_index = 0;
    std::optional<std::uint64_t> order_index;
};

// The link info (type 2, with an 8-byte largest creation index) or attribute info (type 0x15, a
// 2-byte one) message of the object whose header is at `address`.
inline std::optional<DenseAddresses> dense_info(const std::string& bytes, std::uint64_t address, std::uint16_t type,
                                           Sizes sizes = {}) {
    auto source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    auto storage = Storage::open(source);
    if (!storage) return std::nullopt;
    const auto header = read_object_header(*storage, sizes, address);
    EXPECT_TRUE(header.has_value()) << header.error().text;
    const Message* message = header ? header->find(type) : nullptr;
    if (message == nullptr) return std::nullopt;
    Fields f(message->body, sizes);
    f.skip(1);
    const unsigned flags = f.u8();
    if (flags & 1) f.skip(type == message_type::kLinkInfo ? 8 : 2);
    DenseAddresses info;
    info.heap = f.offset();
    info.name_index = f.offset();
    if (flags & 2) info.order_index = f.offset();
    EXPECT_TRUE(f.ok());
    return info;
}

// The name a link message holds.
inline std::string link_name(const std::vector<unsigned char>& message) {
    const auto link = parse_link(message, Sizes{}, 0);
    EXPECT_TRUE(link.has_value()) << link.error().text;
    return link ? link->name : "<not a link message>";
}

// The name an attribute message holds.
inline std::string attribute_name(const std::vector<unsigned char>& message) {
    const auto attribute = parse_attribute(message, Sizes{}, 0);
    EXPECT_TRUE(attribute.has_value()) << attribute.error().text;
    return attribute ? attribute->name : "<not an attribute message>";
}

}  // namespace difrak::hdf5::testing
