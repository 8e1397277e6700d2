#pragma once
// Version 2 B-trees: the index of links and attributes kept in dense storage (by the hash of
// their names, or by creation order) and of some datasets' chunks.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>

#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"
#include "hdf5/storage.hpp"

namespace difrak::hdf5 {

// What the tree's header says.
struct Btree2 {
    std::uint8_t type = 0;          // the kind of record (5 link names, 6 link creation order, 8 attribute names,
                                    // 9 attribute creation order, 10 and 11 chunks)
    std::uint16_t record_size = 0;  // bytes of one record
    std::uint64_t records = 0;      // records in the whole tree
};

// The header of the tree at `address`, checked, and no node read.
std::expected<Btree2, Failure> read_btree2(Storage& storage, Sizes sizes, std::uint64_t address);

// Every record of the tree whose header is at `address`, in the tree's order: `visit` gets each
// record's bytes and returns false to stop early. Nodes are checked (signature, version, that
// they lie in the file, that the depth and record counts agree with the header), and the walk
// fails rather than loop on a damaged tree.
std::expected<Btree2, Failure> visit_records(Storage& storage, Sizes sizes, std::uint64_t address,
                                             const std::function<bool(std::span<const unsigned char>)>& visit);

}  // namespace difrak::hdf5
