#pragma once
// Files written by the HDF5 library for the tests of dense storage (version 2 B-trees and
// fractal heaps), and a minimal reading of the object headers they write, so that a test can
// find its structures' addresses and damage their bytes.

#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "helpers.hpp"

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

// Where a message's body lies in the file.
struct MessageAt {
    std::size_t at = 0;
    std::size_t size = 0;
};

// The first message of `type` in the version 2 object header at `address`, its continuation
// blocks included (8-byte addresses and lengths, as `write_file` writes them).
inline std::optional<MessageAt> find_message(const std::string& bytes, std::uint64_t address, unsigned type) {
    if (bytes.compare(address, 4, "OHDR") != 0 || load(bytes, address + 4, 1) != 2) return std::nullopt;
    const unsigned flags = static_cast<unsigned>(load(bytes, address + 5, 1));
    std::size_t at = address + 6;
    if (flags & 0x20) at += 16;
    if (flags & 0x10) at += 4;
    const unsigned size_bytes = 1u << (flags & 3);
    std::vector<std::pair<std::size_t, std::size_t>> blocks{
        {at + size_bytes, static_cast<std::size_t>(load(bytes, at, size_bytes))}};
    const std::size_t message_header = flags & 0x04 ? 6 : 4;
    for (std::size_t b = 0; b < blocks.size() && b < 64; ++b) {
        auto [start, length] = blocks[b];
        for (std::size_t p = start; p + message_header <= start + length;) {
            const unsigned message_type = static_cast<unsigned>(load(bytes, p, 1));
            const std::size_t body_size = static_cast<std::size_t>(load(bytes, p + 1, 2));
            const std::size_t body = p + message_header;
            if (message_type == type) return MessageAt{body, body_size};
            if (message_type == 0x10) {  // a continuation: "OCHK", messages, checksum
                const std::size_t next = static_cast<std::size_t>(load(bytes, body, 8));
                const std::size_t next_length = static_cast<std::size_t>(load(bytes, body + 8, 8));
                blocks.emplace_back(next + 4, next_length - 8);
            }
            p = body + body_size;
        }
    }
    return std::nullopt;
}

// The addresses a link info or attribute info message names.
struct DenseInfo {
    std::uint64_t heap = 0;
    std::uint64_t name_index = 0;
    std::optional<std::uint64_t> order_index;
};

// Link info (type 2, an 8-byte largest creation index) or attribute info (type 0x15, a 2-byte one).
inline std::optional<DenseInfo> dense_info(const std::string& bytes, std::uint64_t address, unsigned type) {
    const auto message = find_message(bytes, address, type);
    if (!message) return std::nullopt;
    const unsigned flags = static_cast<unsigned>(load(bytes, message->at + 1, 1));
    std::size_t at = message->at + 2;
    if (flags & 1) at += type == 0x02 ? 8 : 2;
    DenseInfo info;
    info.heap = load(bytes, at, 8);
    info.name_index = load(bytes, at + 8, 8);
    if (flags & 2) info.order_index = load(bytes, at + 16, 8);
    return info;
}

// The name a link message holds.
inline std::string link_name(const std::vector<unsigned char>& message) {
    if (message.size() < 2 || message[0] != 1) return "<not a link message>";
    const unsigned flags = message[1];
    std::size_t at = 2;
    if (flags & 0x08) at += 1;
    if (flags & 0x04) at += 8;
    if (flags & 0x10) at += 1;
    const unsigned size_bytes = 1u << (flags & 3);
    if (at + size_bytes > message.size()) return "<cut short>";
    std::size_t length = 0;
    for (unsigned i = size_bytes; i-- > 0;) length = length << 8 | message[at + i];
    at += size_bytes;
    if (at + length > message.size()) return "<cut short>";
    return {reinterpret_cast<const char*>(message.data() + at), length};
}

// The name an attribute message (version 3, as the latest layout writes it) holds.
inline std::string attribute_name(const std::vector<unsigned char>& message) {
    if (message.size() < 9 || message[0] != 3) return "<not an attribute message of version 3>";
    const std::size_t length = message[2] | std::size_t{message[3]} << 8;  // with its terminating NUL
    if (length == 0 || 9 + length > message.size()) return "<cut short>";
    return {reinterpret_cast<const char*>(message.data() + 9), length - 1};
}

}  // namespace difrak::hdf5::testing
