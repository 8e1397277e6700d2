#pragma once
// The few things the NeXus reader asks of an HDF5 file, each turned into a value: its groups'
// children, attributes and datasets as texts or numbers. Reads through our own HDF5 reader
// (src/hdf5), which refuses damaged structures instead of trusting their sizes.
//
// Metadata is looked up leniently: an attribute that is absent, or of a type the reader does not
// take, is simply not there. Damage found on the way (or a failure of the input) is kept, and
// the file is refused once the reading is over: what the damage hid may have been needed.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hdf5/failure.hpp"
#include "hdf5/file.hpp"

namespace difrak::scans::h5 {

enum class Kind { missing, unreadable, group, dataset, other, external };

// An object below a group and what it is. A link to an object that cannot be read is
// `unreadable`, with the reason.
struct Object {
    std::shared_ptr<const hdf5::Object> node;  // for group, dataset and other
    Kind kind = Kind::missing;
    std::string error;
};

// How many bytes of values one stored byte may give: deflate, the usual filter, gives at most
// about 1030.
inline constexpr std::uint64_t kMostInflation = 1100;

// A dataset's shape and numeric contents.
struct Numbers {
    std::vector<std::uint64_t> dims;  // empty for a scalar
    std::vector<double> values;       // row-major, as the file stores them
};

class NexusFile {
public:
    // `source` must outlive the file.
    static std::expected<NexusFile, hdf5::Failure> open(ByteSource& source);

    Object root();
    // The object at `name` below `parent` (a child's name or a relative path); an external link
    // is not followed.
    Object child(const Object& parent, const std::string& name);
    // The names of a group's links in their creation order where the group keeps it, else in
    // name order with numbers compared by value ("entry2" before "entry10"). At most `limit`.
    std::vector<std::string> children(const Object& group, std::size_t limit);

    // The texts of a string attribute or dataset (a scalar gives one); nothing when it is absent,
    // holds no strings, or holds more than `limit` of them.
    std::optional<std::vector<std::string>> attribute_texts(const Object& object, const char* name,
                                                            std::size_t limit = 64);
    std::optional<std::string> attribute_text(const Object& object, const char* name);
    std::optional<std::vector<std::string>> dataset_texts(const Object& dataset, std::size_t limit = 64);
    // A numeric attribute's first value.
    std::optional<double> attribute_number(const Object& object, const char* name);
    // The text of a numeric or string attribute ("1" for both 1 and "1").
    std::optional<std::string> attribute_word(const Object& object, const char* name);

    // The dataset's shape, or why it has none a reader can take (not numbers, virtual, external).
    std::expected<std::vector<std::uint64_t>, std::string> numeric_shape(const Object& dataset);
    // Every value of a numeric dataset as double. A dataset may not declare more values than the
    // input could give (at most `kMostInflation` values' bytes per byte of input, and a
    // mebi-value never stored, which reads as the fill value).
    std::expected<Numbers, std::string> read_numbers(const Object& dataset);

    // The first damage (or failure of the input) met while reading, if any.
    const std::optional<hdf5::Failure>& damage() const { return damage_; }

private:
    explicit NexusFile(hdf5::File file) : file_(std::move(file)) {}
    // A numeric dataset's type and shape, or why it has none a reader can take.
    struct Numeric {
        hdf5::Datatype type;
        hdf5::Dataspace space;
    };
    std::expected<Numeric, std::string> numeric(const Object& dataset);
    // Keeps `failure` when it is damage or the input's failure; returns it.
    const hdf5::Failure& note(const hdf5::Failure& failure);
    std::optional<hdf5::Attribute> attribute(const Object& object, const char* name);
    std::optional<std::vector<std::string>> texts(const hdf5::Datatype& type, const hdf5::Dataspace& space,
                                                  std::span<const unsigned char> stored, std::size_t limit);

    hdf5::File file_;
    std::optional<hdf5::Failure> damage_;
};

}  // namespace difrak::scans::h5
