/*
 * Adapts an HDF5 file to the lookups a NeXus reader makes, turning groups, links, attributes and
 * datasets into Objects, name lists, texts and numbers. Every failure met on the way passes
 * through note, which keeps the first one not of the unsupported kind in damage_, while the caller
 * sees only an absent value or an error text. Objects from root and child carry a shared node that
 * later lookups start from: child and children need a group, and attribute needs any Object with a
 * node. Numeric reads go through numeric, which refuses non-number types, virtual layouts and
 * external storage, before read_numbers bounds the declared count.
 */
#include "formats/nexus/scans_hdf5.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "hdf5/data.hpp"
#include "hdf5/values.hpp"

namespace difrak::scans::h5 {
namespace {

// "entry2" before "entry10": runs of digits compare by value, the rest byte by byte.
bool natural_less(const std::string& a, const std::string& b) {
    // i walks a and j walks b separately, because digit runs of different lengths can still
    // compare equal ("a01" and "a1").
    std::size_t i = 0, j = 0;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t i_end = i, j_end = j;
            while (i_end < a.size() && digit(a[i_end])) ++i_end;
            while (j_end < b.size() && digit(b[j_end])) ++j_end;
            // Leading zeros are skipped but the run's last digit is kept, so "000" compares as
            // "0".
            std::size_t i_lead = i, j_lead = j;
            while (i_lead + 1 < i_end && a[i_lead] == '0') ++i_lead;
            while (j_lead + 1 < j_end && b[j_lead] == '0') ++j_lead;
            const std::string_view x(a.data() + i_lead, i_end - i_lead);
            const std::string_view y(b.data() + j_lead, j_end - j_lead);
            // With the leading zeros gone, the longer run is the larger number, so runs of any
            // length compare without parsing them: "entry2" against "entry10" compares "2" with
            // "10", and size 1 < 2 puts entry2 first.
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = i_end;
            j = j_end;
        } else {
            // Bytes compare as unsigned so that bytes of 0x80 and above sort after ASCII.
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // The loop ends once one name is used up; the one with less left over (the prefix) sorts
    // first.
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    // Names equal up to leading zeros still get a fixed order, which keeps the ordering strict for
    // std::sort: "a01" before "a1".
    return a < b;
}

std::string shape_text(const std::vector<std::uint64_t>& dims) {
    std::string shape;
    for (const std::uint64_t d : dims) shape += (shape.empty() ? "" : " x ") + std::to_string(d);
    // A scalar has no dims and is shown as one value.
    return shape.empty() ? "1" : shape;
}

// A text of metadata is short; a larger one is no name or unit this reader looks for.
constexpr std::uint64_t kMaxTextBytes = 1 << 20;
// Values never written read as the fill value, which a small pattern may lean on.
constexpr std::uint64_t kUnstored = 1 << 20;

}  // namespace

std::expected<NexusFile, hdf5::Failure> NexusFile::open(ByteSource& source) {
    auto file = hdf5::File::open(source);
    if (!file) return std::unexpected(std::move(file.error()));
    return NexusFile(std::move(*file));
}

const hdf5::Failure& NexusFile::note(const hdf5::Failure& failure) {
    // An unsupported feature only makes the value absent; it is not counted as damage and does not
    // refuse the file. Only the first damage is kept.
    if (failure.kind != hdf5::Failure::Kind::unsupported && !damage_) damage_ = failure;
    return failure;
}

Object NexusFile::root() {
    Object object;
    auto root = file_.root();
    if (!root) {
        object.kind = Kind::unreadable;
        object.error = note(root.error()).text;
        return object;
    }
    object.kind = Kind::group;
    object.node = std::make_shared<const hdf5::Object>(std::move(*root));
    return object;
}

Object NexusFile::child(const Object& parent, const std::string& name) {
    Object object;
    // An empty name or a parent that is not a group gives a missing Object, not an error.
    if (name.empty() || parent.kind != Kind::group) return object;
    auto found = file_.child(*parent.node, name);
    if (!found) {
        object.kind = Kind::unreadable;
        object.error = note(found.error()).text;
        return object;
    }
    switch (found->link) {
        case hdf5::Child::Link::missing: return object;
        // An external link gets no node, so no lookup can continue through it.
        case hdf5::Child::Link::external: object.kind = Kind::external; return object;
        case hdf5::Child::Link::object: break;
    }
    switch (found->object->kind) {
        case hdf5::Kind::group: object.kind = Kind::group; break;
        case hdf5::Kind::dataset: object.kind = Kind::dataset; break;
        case hdf5::Kind::other: object.kind = Kind::other; break;
    }
    object.node = std::make_shared<const hdf5::Object>(std::move(*found->object));
    return object;
}

std::vector<std::string> NexusFile::children(const Object& group, std::size_t limit) {
    if (group.kind != Kind::group) return {};
    auto links = file_.children(*group.node, limit);
    if (!links) {
        note(links.error());
        return {};
    }
    // Without a kept creation order the names come in no order worth keeping, so they are sorted
    // naturally.
    if (!links->creation_order) std::sort(links->names.begin(), links->names.end(), natural_less);
    return std::move(links->names);
}

std::optional<hdf5::Attribute> NexusFile::attribute(const Object& object, const char* name) {
    // Missing, unreadable and external Objects have no node and so have no attributes.
    if (!object.node) return std::nullopt;
    auto found = file_.attribute(*object.node, name);
    if (!found) {
        note(found.error());
        return std::nullopt;
    }
    return std::move(*found);
}

std::optional<std::vector<std::string>> NexusFile::texts(const hdf5::Datatype& type, const hdf5::Dataspace& space,
                                                         std::span<const unsigned char> stored, std::size_t limit) {
    if (!hdf5::is_string(type)) return std::nullopt;
    const auto count = space.count();
    // A count that cannot be worked out is treated like one over the limit.
    if (!count || *count > limit) return std::nullopt;
    auto texts = hdf5::to_texts(file_.storage(), file_.sizes(), type, stored, *count, &file_.heaps());
    if (!texts) {
        note(texts.error());
        return std::nullopt;
    }
    return std::move(*texts);
}

std::optional<std::vector<std::string>> NexusFile::attribute_texts(const Object& object, const char* name,
                                                                   std::size_t limit) {
    const auto found = attribute(object, name);
    if (!found) return std::nullopt;
    return texts(found->type, found->space, found->stored, limit);
}

std::optional<std::string> NexusFile::attribute_text(const Object& object, const char* name) {
    auto texts = attribute_texts(object, name, 1);
    // Exactly one text is needed: an empty string attribute gives nothing, like an absent one.
    if (!texts || texts->size() != 1) return std::nullopt;
    return std::move(texts->front());
}

std::optional<std::vector<std::string>> NexusFile::dataset_texts(const Object& dataset, std::size_t limit) {
    if (dataset.kind != Kind::dataset) return std::nullopt;
    auto type = file_.datatype(*dataset.node);
    if (!type) {
        note(type.error());
        return std::nullopt;
    }
    auto space = file_.dataspace(*dataset.node);
    if (!space) {
        note(space.error());
        return std::nullopt;
    }
    const auto count = space->count();
    // type->size is checked for zero before it divides. The division tests count × size ≤
    // kMaxTextBytes without the product overflowing.
    if (!hdf5::is_string(*type) || !count || *count > limit || type->size == 0 ||
        *count > kMaxTextBytes / type->size)
        return std::nullopt;
    hdf5::DataShape shape{space->dims, space->max_dims, type->size};
    // The read is capped at kMaxTextBytes, matching the bound just checked.
    auto stored = hdf5::read_data(file_.storage(), file_.sizes(), dataset.node->header, shape, kMaxTextBytes);
    if (!stored) {
        note(stored.error());
        return std::nullopt;
    }
    return texts(*type, *space, *stored, limit);
}

std::optional<double> NexusFile::attribute_number(const Object& object, const char* name) {
    const auto found = attribute(object, name);
    if (!found || !hdf5::is_number(found->type)) return std::nullopt;
    const auto count = found->space.count();
    // Any count from 1 to 64 is read, but only the first value is returned.
    if (!count || *count < 1 || *count > 64) return std::nullopt;
    auto values = hdf5::to_doubles(found->type, found->stored, *count);
    if (!values) {
        note(values.error());
        return std::nullopt;
    }
    return values->front();
}

std::optional<std::string> NexusFile::attribute_word(const Object& object, const char* name) {
    if (auto text = attribute_text(object, name)) return text;
    const auto number = attribute_number(object, name);
    // Only whole numbers up to 1e15 are turned into words, which keeps them exact in a double and
    // within long long: 3.0 gives "3", and 2.5 gives nothing.
    if (!number || *number != std::floor(*number) || std::abs(*number) > 1e15) return std::nullopt;
    return std::to_string(static_cast<long long>(*number));
}

std::expected<NexusFile::Numeric, std::string> NexusFile::numeric(const Object& dataset) {
    if (dataset.kind != Kind::dataset) return std::unexpected(std::string("is no dataset"));
    auto type = file_.datatype(*dataset.node);
    if (!type) return std::unexpected("has no type that can be read: " + note(type.error()).text);
    if (!hdf5::is_number(*type))
        return std::unexpected(
            std::string(hdf5::is_string(*type) ? "holds texts, not numbers" : "holds no plain numbers"));
    // Both would have the reader open other files by the names this one gives.
    const hdf5::ObjectHeader& header = dataset.node->header;
    // In an HDF5 layout message the first byte is the version and the second the layout class.
    // Class 3 in version 3 or later is a virtual layout.
    if (const auto* layout = header.find(hdf5::message_type::kLayout);
        layout != nullptr && layout->body.size() >= 2 && layout->body[0] >= 3 && layout->body[1] == 3)
        return std::unexpected(std::string("is a virtual dataset, whose values other files hold"));
    if (header.find(hdf5::message_type::kExternalFiles) != nullptr)
        return std::unexpected(std::string("keeps its values in external files"));
    auto space = file_.dataspace(*dataset.node);
    if (!space) return std::unexpected("has no shape that can be read: " + note(space.error()).text);
    return Numeric{std::move(*type), std::move(*space)};
}

std::expected<std::vector<std::uint64_t>, std::string> NexusFile::numeric_shape(const Object& dataset) {
    auto found = numeric(dataset);
    if (!found) return std::unexpected(found.error());
    return std::move(found->space.dims);
}

std::expected<Numbers, std::string> NexusFile::read_numbers(const Object& dataset) {
    auto found = numeric(dataset);
    if (!found) return std::unexpected(found.error());
    const hdf5::Datatype& type = found->type;
    const std::vector<std::uint64_t>& dims = found->space.dims;
    // A zero type size would make the limit divide by zero, so it counts as one byte.
    const std::uint64_t value_size = std::max<std::uint64_t>(type.size, 1);
    // Capping the input at 2^50 bytes keeps input × kMostInflation (about 1.2e18) within uint64.
    const std::uint64_t input = std::min(file_.storage().size(), std::uint64_t{1} << 50);
    // Example: a 1 MiB file of 8-byte values allows 1048576 × 1100 / 8 + 1048576 = 145227776
    // values.
    const std::uint64_t limit = (input * kMostInflation) / value_size + kUnstored;
    std::uint64_t count = 1;
    for (const std::uint64_t d : dims) {
        // Dividing instead of multiplying keeps the running count from overflowing. A zero
        // dimension makes the count zero, and the checks for later dimensions always pass.
        if (d != 0 && count > limit / d)
            return std::unexpected("declares " + shape_text(dims) + " values, more than a file of this size can hold");
        count *= d;
    }
    Numbers numbers{dims, {}};
    // An empty dataset returns its dims with no values and reads nothing.
    if (count == 0) return numbers;
    const hdf5::DataShape shape{dims, found->space.max_dims, type.size};
    // The read asks for exactly count × value_size bytes, which the checks above bound.
    auto stored = hdf5::read_data(file_.storage(), file_.sizes(), dataset.node->header, shape, count * value_size);
    if (!stored) return std::unexpected("cannot be read: " + note(stored.error()).text);
    auto values = hdf5::to_doubles(type, *stored, count);
    if (!values) return std::unexpected("cannot be read: " + note(values.error()).text);
    numbers.values = std::move(*values);
    return numbers;
}

}  // namespace difrak::scans::h5
