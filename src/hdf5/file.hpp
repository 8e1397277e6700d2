#pragma once
// An HDF5 file opened for reading: its groups, the links below them, objects' attributes, and
// datasets' types, shapes and elements. Reads only: nothing is ever written.
//
//   auto file = File::open(source);                 // the superblock, versions 0 to 3
//   auto root = file->root();
//   auto names = file->children(*root, 1000);        // creation order where the group keeps it
//   auto entry = file->child(*root, "entry/data");    // hard and soft links; external ones are named, not followed
//   auto units = file->attribute(*entry->object, "units");

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.hpp"
#include "hdf5/attribute.hpp"
#include "hdf5/dataspace.hpp"
#include "hdf5/datatype.hpp"
#include "hdf5/failure.hpp"
#include "hdf5/fields.hpp"
#include "hdf5/global_heap.hpp"
#include "hdf5/link.hpp"
#include "hdf5/object_header.hpp"
#include "hdf5/storage.hpp"

namespace difrak::hdf5 {

enum class Kind { group, dataset, other };  // other: a committed datatype

struct Object {
    Kind kind = Kind::other;
    ObjectHeader header;
};

struct Child {
    enum class Link { missing, object, external } link = Link::missing;
    std::optional<Object> object;  // for Link::object
};

class File {
public:
    // `source` must outlive the file. Fails when the input is no HDF5 file or its superblock
    // is damaged.
    static std::expected<File, Failure> open(ByteSource& source);

    std::expected<Object, Failure> root();
    // The object at `path` (a link's name, or names joined by "/") below `group`. Soft links are
    // followed within the file (a chain of them at most 16 long); an external link is reported
    // as such and not followed; a missing link or a soft link to nothing is `missing`.
    std::expected<Child, Failure> child(const Object& group, std::string_view path);
    // The names of a group's links: in creation order where the group keeps it, else by name
    // (bytewise). At most `limit` of them (the first `limit` in that order).
    struct Links {
        std::vector<std::string> names;
        bool creation_order = false;  // whether `names` are in creation order
    };
    std::expected<Links, Failure> children(const Object& group, std::size_t limit);
    // An attribute of any object (compact or in dense storage), or nothing when it has none of
    // that name.
    std::expected<std::optional<Attribute>, Failure> attribute(const Object& object, std::string_view name);

    // The names of an object's attributes, in the order the header or the dense index keeps them
    // (at most `limit`).
    std::expected<std::vector<std::string>, Failure> attribute_names(const Object& object, std::size_t limit);
    // Every attribute of an object with its name, in that order (at most `limit`).
    std::expected<std::vector<NamedAttribute>, Failure> attributes(const Object& object, std::size_t limit);

    // A dataset's type and shape.
    std::expected<Datatype, Failure> datatype(const Object& dataset);
    std::expected<Dataspace, Failure> dataspace(const Object& dataset);

    Storage& storage() { return storage_; }
    Sizes sizes() const { return sizes_; }
    // The global heap collections read so far, for `to_texts`.
    GlobalHeaps& heaps() { return heaps_; }

private:
    File(Storage storage, Sizes sizes, std::uint64_t root_address)
        : storage_(std::move(storage)), sizes_(sizes), root_address_(root_address) {}
    std::expected<Object, Failure> object_at(std::uint64_t address);
    // A group's links in the order `children` gives them, read once and kept: a walk asks for the
    // links of one group again for each child it looks up.
    struct GroupLinks {
        std::vector<Link> links;
        bool creation_order = false;
        std::vector<std::size_t> by_name;  // indexes of `links`, sorted by name
    };
    std::expected<const GroupLinks*, Failure> links(const ObjectHeader& group);
    std::expected<GroupLinks, Failure> read_links(const ObjectHeader& group);
    // Every attribute of `object`, handed to `visit` until it returns true; `limit` bounds how many.
    std::expected<void, Failure> each_attribute(const Object& object, std::size_t limit,
                                                const std::function<bool(NamedAttribute&)>& visit);
    std::expected<Child, Failure> resolve(std::uint64_t group, std::string_view path, unsigned& hops);

    Storage storage_;
    Sizes sizes_;
    std::uint64_t root_address_;
    GlobalHeaps heaps_;
    std::map<std::uint64_t, GroupLinks> links_;  // by the group's header address
};

}  // namespace difrak::hdf5
