#pragma once
// The superblock: where the file's structures start, the sizes of its addresses and lengths, and
// the root group's object header.
//
// Its signature "\x89HDF\r\n\x1a\n" is at byte 0, or after a user block at 512, 1024, 2048...
// Versions 0 and 1 name the root group through a symbol table entry; 2 and 3 name its object
// header directly. Addresses count from the base address (the signature's byte).

#include <cstdint>
#include <expected>

#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"
#include "hdf5/storage.hpp"

namespace difrak::hdf5 {

struct Superblock {
    unsigned version = 0;
    Sizes sizes;
    std::uint64_t base = 0;          // the byte of the input where addresses count from
    std::uint64_t root_address = 0;  // the root group's object header
};

// Finds and reads the superblock, and sets the storage's base address.
std::expected<Superblock, Failure> read_superblock(Storage& storage);

}  // namespace difrak::hdf5
