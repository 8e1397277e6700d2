#pragma once
// Old-style groups: the symbol table message names a version 1 B-tree of symbol table nodes and
// a local heap that holds the links' names (and soft links' paths).

#include <cstddef>
#include <expected>
#include <vector>

#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"
#include "hdf5/link.hpp"
#include "hdf5/object_header.hpp"
#include "hdf5/storage.hpp"

namespace difrak::hdf5 {

// The links of the group whose symbol table message is `message`, in the tree's order (by
// name): the first `limit` of them.
std::expected<std::vector<Link>, Failure> read_symbol_table(Storage& storage, Sizes sizes, const Message& message,
                                                            std::size_t limit);

}  // namespace difrak::hdf5
