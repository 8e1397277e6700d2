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

constexpr std::size_t kMostLinks = std::size_t{1} << 20;
constexpr unsigned kMostSoftHops = 16;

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

std::expected<Object, Failure> File::object_at(std::uint64_t address) {
    auto header = read_object_header(storage_, sizes_, address);
    if (!header) return std::unexpected(header.error());
    Object object;
    object.kind = kind_of(*header);
    object.header = std::move(*header);
    return object;
}

std::expected<Object, Failure> File::root() { return object_at(root_address_); }

std::expected<std::vector<Link>, Failure> File::links(const ObjectHeader& group, std::size_t limit,
                                                      bool& creation_order) {
    creation_order = false;
    if (const auto* table = group.find(message_type::kSymbolTable))
        return read_symbol_table(storage_, sizes_, *table, limit);
    std::vector<Link> links;
    if (const auto* info_message = group.find(message_type::kLinkInfo)) {
        auto info = parse_link_info(info_message->body, sizes_, info_message->at);
        if (!info) return std::unexpected(info.error());
        creation_order = info->creation_order;
        if (info->dense) {
            // All of them: creation order is known only once every link is read.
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
    if (creation_order && std::all_of(links.begin(), links.end(), [](const Link& l) { return l.order.has_value(); })) {
        std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return *a.order < *b.order; });
    } else {
        creation_order = false;
        std::sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.name < b.name; });
    }
    if (links.size() > limit) links.resize(limit);
    return links;
}

std::expected<File::Links, Failure> File::children(const Object& group, std::size_t limit) {
    Links result;
    auto links = this->links(group.header, limit, result.creation_order);
    if (!links) return std::unexpected(links.error());
    result.names.reserve(links->size());
    for (auto& link : *links) result.names.push_back(std::move(link.name));
    return result;
}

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
        if (object->kind != Kind::group) return Child{};
        bool creation_order = false;
        auto links = this->links(object->header, kMostLinks, creation_order);
        if (!links) return std::unexpected(links.error());
        const auto link = std::find_if(links->begin(), links->end(), [&](const Link& l) { return l.name == name; });
        if (link == links->end()) return Child{};
        switch (link->type) {
            case Link::Type::hard:
                if (undefined_address(link->address, sizes_.offset)) return Child{};
                current = link->address;
                break;
            case Link::Type::soft: {
                if (++hops > kMostSoftHops)
                    return std::unexpected(unsupported("a chain of soft links is longer than 16 links"));
                auto target = resolve(current, link->target, hops);
                if (!target) return target;
                if (target->link != Child::Link::object) return target;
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
    auto object = object_at(current);
    if (!object) return std::unexpected(object.error());
    Child child;
    child.link = Child::Link::object;
    child.object = std::move(*object);
    return child;
}

std::expected<Child, Failure> File::child(const Object& group, std::string_view path) {
    unsigned hops = 0;
    return resolve(group.header.address, path, hops);
}

std::expected<void, Failure> File::each_attribute(const Object& object, std::size_t limit,
                                                  const std::function<bool(NamedAttribute&)>& visit) {
    std::size_t seen = 0;
    for (const auto& message : object.header.messages) {
        if (message.type != message_type::kAttribute) continue;
        if (seen++ >= limit) return {};
        auto parsed = parse_attribute(message.body, sizes_, message.at);
        if (!parsed) return std::unexpected(parsed.error());
        if (visit(*parsed)) return {};
    }
    if (const auto* info_message = object.header.find(message_type::kAttributeInfo)) {
        auto info = parse_attribute_info(info_message->body, sizes_, info_message->at);
        if (!info) return std::unexpected(info.error());
        if (info->dense && seen < limit) {
            auto messages = dense_messages(storage_, sizes_, info->heap, info->name_index, limit - seen);
            if (!messages) return std::unexpected(messages.error());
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
