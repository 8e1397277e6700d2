// The file facade: the superblock, then objects found by following links from the root group.
// A group keeps its links in one of three ways: a symbol table (old-style), link messages in its
// header (compact), or a fractal heap indexed by a version 2 B-tree (dense, named by its link
// info message). Attributes are compact (attribute messages) or dense (attribute info message).

#include "hdf5/file.hpp"

#include <algorithm>

#include "hdf5/dense.hpp"
#include "hdf5/superblock.hpp"
#include "hdf5/symbol_table.hpp"

namespace difrak::hdf5 {

namespace {

// 2^20 = 1,048,576: the most links read from one group's symbol table or dense storage, and the
// most attributes `attribute` looks through for a name.
constexpr std::size_t kMostLinks = std::size_t{1} << 20;
// Bounds the soft links followed in one `child` call; `hops` is shared through the recursion, so a
// loop such as a→b→a fails on the 17th hop instead of recursing without end.
constexpr unsigned kMostSoftHops = 16;

// A shared message's body: version u8, type u8, (version 1: 6 reserved bytes), then the address of
// the object header that holds the message (version 3: where type is 2; type 1 names the shared
// message table, which is not read).
std::expected<std::uint64_t, Failure> shared_message_address(std::span<const unsigned char> body, Sizes sizes,
                                                             std::uint64_t at) {
    // With 8-byte offsets, a version 1 body needs 2 + 6 + 8 = 16 bytes and a version 2 or 3 body
    // needs 10.
    Fields f(body, sizes);
    const auto version = f.u8();
    const auto type = f.u8();
    if (version == 1) f.skip(6);
    const auto address = f.offset();
    // Every field is read before one check: a body cut short and a version outside 1 to 3 are both
    // reported as damage.
    if (!f.ok() || version < 1 || version > 3)
        return std::unexpected(damaged("an object header is damaged: a shared message is cut short", at));
    // Only version 3 carries a type that is checked; versions 1 and 2 always name an object
    // header.
    if (version == 3 && type != 2)
        return std::unexpected(unsupported("messages kept in the shared message table are not read"));
    return address;
}

// The order of the tests matters: a layout message makes a dataset even when a datatype message is
// also present, and a header with none of these messages, such as one with only attributes, is
// taken as a group.
Kind kind_of(const ObjectHeader& header) {
    using namespace message_type;
    if (header.find(kLayout)) return Kind::dataset;
    if (header.find(kSymbolTable) || header.find(kLinkInfo) || header.find(kLink)) return Kind::group;
    if (header.find(kDatatype)) return Kind::other;
    return Kind::group;
}

}  // namespace

std::expected<File, Failure> File::open(ByteSource& source) {
    auto storage = Storage::open(source);
    if (!storage) return std::unexpected(storage.error());
    auto super = read_superblock(*storage);
    if (!super) return std::unexpected(super.error());
    return File(std::move(*storage), super->sizes, super->root_address);
}

// Reads the header from storage on every call; only link lists are cached.
std::expected<Object, Failure> File::object_at(std::uint64_t address) {
    auto header = read_object_header(storage_, sizes_, address);
    if (!header) return std::unexpected(header.error());
    Object object;
    object.kind = kind_of(*header);
    object.header = std::move(*header);
    return object;
}

std::expected<Object, Failure> File::root() { return object_at(root_address_); }

// Gathers links from the symbol table, then from dense storage, then from link messages in the
// header, into one list before sorting, so a name found in more than one of these is kept more
// than once.
std::expected<File::GroupLinks, Failure> File::read_links(const ObjectHeader& group) {
    GroupLinks result;
    auto& links = result.links;
    if (const auto* table = group.find(message_type::kSymbolTable)) {
        auto read = read_symbol_table(storage_, sizes_, *table, kMostLinks);
        if (!read) return std::unexpected(read.error());
        links = std::move(*read);
    }
    bool creation_order = false;
    if (const auto* info_message = group.find(message_type::kLinkInfo)) {
        auto info = parse_link_info(info_message->body, sizes_, info_message->at);
        if (!info) return std::unexpected(info.error());
        // Only a link info message can turn creation order on; a group without one is always
        // sorted by name.
        creation_order = info->creation_order;
        if (info->dense) {
            auto messages = dense_messages(storage_, sizes_, info->heap, info->name_index, kMostLinks);
            if (!messages) return std::unexpected(messages.error());
            const auto at = storage_.byte_of(info->heap);
            for (const auto& message : *messages) {
                auto link = parse_link(message, sizes_, at);
                if (!link) return std::unexpected(link.error());
                links.push_back(std::move(*link));
            }
        }
    }
    for (const auto& message : group.messages) {
        if (message.type != message_type::kLink) continue;
        auto link = parse_link(message.body, sizes_, message.at);
        if (!link) return std::unexpected(link.error());
        links.push_back(std::move(*link));
    }
    // A single link without a creation order, from any source, sends the whole group back to name
    // order.
    result.creation_order =
        creation_order && std::all_of(links.begin(), links.end(), [](const Link& l) { return l.order.has_value(); });
    if (result.creation_order)
        std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return *a.order < *b.order; });
    else
        std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.name < b.name; });
    // A permutation of `links` sorted by name, so `resolve` can search by name while `links` keeps
    // the order `children` gives. Example: links in creation order "b", "a", "c" give by_name 1,
    // 0, 2.
    result.by_name.resize(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) result.by_name[i] = i;
    // Stable, so among duplicate names the one earlier in `links` comes first and is the one
    // `resolve`'s lower_bound finds.
    std::stable_sort(result.by_name.begin(), result.by_name.end(),
                     [&](std::size_t a, std::size_t b) { return links[a].name < links[b].name; });
    return result;
}

// The returned pointer stays valid as later groups are added, since std::map never moves its
// nodes; a failed read is not cached and is tried again on the next call.
std::expected<const File::GroupLinks*, Failure> File::links(const ObjectHeader& group) {
    if (const auto found = links_.find(group.address); found != links_.end()) return &found->second;
    auto read = read_links(group);
    if (!read) return std::unexpected(read.error());
    return &links_.emplace(group.address, std::move(*read)).first->second;
}

std::expected<File::Links, Failure> File::children(const Object& group, std::size_t limit) {
    auto links = this->links(group.header);
    if (!links) return std::unexpected(links.error());
    Links result;
    result.creation_order = (*links)->creation_order;
    // A limit of 0 gives no names but still reports the group's order.
    const auto n = std::min(limit, (*links)->links.size());
    result.names.reserve(n);
    for (std::size_t i = 0; i < n; ++i) result.names.push_back((*links)->links[i].name);
    return result;
}

// Walks `path` one name at a time from the header at `current`; a leading "/" restarts at the
// root, and empty or "." names are skipped, so "a//./b" resolves as "a/b". ".." is looked up as an
// ordinary name.
std::expected<Child, Failure> File::resolve(std::uint64_t group, std::string_view path, unsigned& hops) {
    if (!path.empty() && path.front() == '/') group = root_address_;
    std::uint64_t current = group;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto name = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (name.empty() || name == ".") continue;
        auto object = object_at(current);
        if (!object) return std::unexpected(object.error());
        // A name below a dataset or committed datatype gives `missing`, not a failure.
        if (object->kind != Kind::group) return Child{};
        auto group_links = this->links(object->header);
        if (!group_links) return std::unexpected(group_links.error());
        const auto& links = (*group_links)->links;
        const auto& by_name = (*group_links)->by_name;
        // Binary search over `by_name`; it relies on `read_links` having sorted it with the same
        // bytewise comparison of names.
        const auto at = std::lower_bound(by_name.begin(), by_name.end(), name,
                                         [&](std::size_t i, std::string_view n) { return links[i].name < n; });
        if (at == by_name.end() || links[*at].name != name) return Child{};
        const auto link = &links[*at];
        switch (link->type) {
            case Link::Type::hard:
                // A hard link with no address resolves to nothing.
                if (undefined_address(link->address, sizes_.offset)) return Child{};
                current = link->address;
                break;
            case Link::Type::soft: {
                // The soft link's target is resolved from the group that holds the link, or from
                // the root when it starts with "/"; `hops` goes along by reference, so nested
                // chains count toward the same limit.
                if (++hops > kMostSoftHops)
                    return std::unexpected(unsupported("a chain of soft links is longer than 16 links"));
                auto target = resolve(current, link->target, hops);
                if (!target) return target;
                // A missing or external target ends the walk: it is returned as the answer for the
                // whole path, even when names remain after the soft link.
                if (target->link != Child::Link::object) return target;
                // The walk goes on from the target's address; its header is read again at the next
                // step or at the end.
                current = target->object->header.address;
                break;
            }
            case Link::Type::external: {
                Child child;
                child.link = Child::Link::external;
                return child;
            }
            case Link::Type::other:
                return Child{};
        }
    }
    // An empty path or "/" resolves to the starting group or the root itself.
    auto object = object_at(current);
    if (!object) return std::unexpected(object.error());
    Child child;
    child.link = Child::Link::object;
    child.object = std::move(*object);
    return child;
}

std::expected<Child, Failure> File::child(const Object& group, std::string_view path) {
    // Each call starts a fresh count of soft link hops.
    unsigned hops = 0;
    return resolve(group.header.address, path, hops);
}

std::expected<void, Failure> File::each_attribute(const Object& object, std::size_t limit,
                                                  const std::function<bool(NamedAttribute&)>& visit) {
    // Compact attribute messages come first in header order, then dense ones; the limit is shared,
    // so with a limit of 10 and 3 compact attributes, dense storage is asked for at most 7.
    std::size_t seen = 0;
    for (const auto& message : object.header.messages) {
        if (message.type != message_type::kAttribute) continue;
        // Reaching the limit among compact messages also skips dense storage; with a limit of 0,
        // nothing is visited.
        if (seen++ >= limit) return {};
        auto parsed = parse_attribute(message.body, sizes_, message.at);
        if (!parsed) return std::unexpected(parsed.error());
        // A visitor returning true ends the walk as a success.
        if (visit(*parsed)) return {};
    }
    if (const auto* info_message = object.header.find(message_type::kAttributeInfo)) {
        auto info = parse_attribute_info(info_message->body, sizes_, info_message->at);
        if (!info) return std::unexpected(info.error());
        if (info->dense && seen < limit) {
            auto messages = dense_messages(storage_, sizes_, info->heap, info->name_index, limit - seen);
            if (!messages) return std::unexpected(messages.error());
            // Dense messages have no position of their own here, so their failures name the heap's
            // header.
            const auto at = storage_.byte_of(info->heap);
            for (const auto& message : *messages) {
                auto parsed = parse_attribute(message, sizes_, at);
                if (!parsed) return std::unexpected(parsed.error());
                if (visit(*parsed)) return {};
            }
        }
    }
    return {};
}

std::expected<std::optional<Attribute>, Failure> File::attribute(const Object& object, std::string_view name) {
    std::optional<Attribute> found;
    // The first attribute of the name, in walk order, wins; returning false keeps the walk going.
    auto done = each_attribute(object, kMostLinks, [&](NamedAttribute& attribute) {
        if (attribute.name != name) return false;
        found = std::move(attribute.attribute);
        return true;
    });
    if (!done) return std::unexpected(done.error());
    return found;
}

std::expected<std::vector<std::string>, Failure> File::attribute_names(const Object& object, std::size_t limit) {
    std::vector<std::string> names;
    auto done = each_attribute(object, limit, [&](NamedAttribute& attribute) {
        names.push_back(std::move(attribute.name));
        return false;
    });
    if (!done) return std::unexpected(done.error());
    return names;
}

std::expected<std::vector<NamedAttribute>, Failure> File::attributes(const Object& object, std::size_t limit) {
    std::vector<NamedAttribute> all;
    auto done = each_attribute(object, limit, [&](NamedAttribute& attribute) {
        all.push_back(std::move(attribute));
        return false;
    });
    if (!done) return std::unexpected(done.error());
    return all;
}

std::expected<Datatype, Failure> File::datatype(const Object& dataset) {
    const auto* message = dataset.header.find(message_type::kDatatype);
    if (message == nullptr)
        return std::unexpected(damaged("an object header is damaged: a dataset has no datatype",
                                       storage_.byte_of(dataset.header.address)));
    // Declared outside the branch so that `message`, once it points into the committed type's
    // header, stays valid until `parse_datatype` has read it.
    ObjectHeader committed;
    if (message->flags & Message::kShared) {
        // A committed datatype: the message names its object header, which holds the type itself.
        auto address = shared_message_address(message->body, sizes_, message->at);
        if (!address) return std::unexpected(address.error());
        auto header = read_object_header(storage_, sizes_, *address);
        if (!header) return std::unexpected(header.error());
        committed = std::move(*header);
        message = committed.find(message_type::kDatatype);
        // Only one level of indirection is followed: a committed type whose own datatype message
        // is shared again is reported as damage.
        if (message == nullptr || (message->flags & Message::kShared))
            return std::unexpected(damaged("an object header is damaged: a shared datatype names no datatype",
                                           storage_.byte_of(*address)));
    }
    auto parsed = parse_datatype(message->body, message->at);
    if (!parsed) return std::unexpected(parsed.error());
    return std::move(parsed->type);
}

std::expected<Dataspace, Failure> File::dataspace(const Object& dataset) {
    const auto* message = dataset.header.find(message_type::kDataspace);
    if (message == nullptr)
        return std::unexpected(damaged("an object header is damaged: a dataset has no dataspace",
                                       storage_.byte_of(dataset.header.address)));
    auto parsed = parse_dataspace(message->body, sizes_, message->at);
    if (!parsed) return std::unexpected(parsed.error());
    return std::move(parsed->space);
}

}  // namespace difrak::hdf5
