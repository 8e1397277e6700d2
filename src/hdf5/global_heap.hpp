#pragma once
// The global heap: collections ("GCOL") of records that variable-length values point to.
// Collections are read once and kept, since a file's many attribute texts share a few of them.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"
#include "hdf5/storage.hpp"

namespace difrak::hdf5 {

class GlobalHeaps {
public:
    // The bytes of record `index` of the collection at `address`. Index 0 (the free space) and
    // an index the collection lacks are refused as damage.
    std::expected<std::span<const unsigned char>, Failure> record(Storage& storage, Sizes sizes, std::uint64_t address,
                                                                  std::uint32_t index);

private:
    struct Collection {
        Block block;
        std::uint64_t at = 0;
        std::vector<std::pair<std::uint32_t, std::span<const unsigned char>>> records;  // by index
    };
    std::expected<Collection, Failure> read(Storage& storage, Sizes sizes, std::uint64_t address);
    std::map<std::uint64_t, Collection> collections_;
    std::uint64_t kept_bytes_ = 0;  // of the collections kept: bounded, so that a damaged file
                                    // naming many overlapping collections cannot fill the memory
};

}  // namespace difrak::hdf5
