#pragma once
// The few things the NeXus reader asks of the HDF5 C library, each turned into a value: a file
// opened over a ByteSource, its groups' children, attributes and datasets as texts or numbers.
//
// HDF5 as Debian builds it (and as wheels bundle it) is not thread-safe, and difrak_scans reads
// with the interpreter lock released, on several threads in read_many. Every call into the
// library is made while holding the one lock that `Library` takes, for as long as the object
// lives; every function here expects it held.

#include <hdf5.h>

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_source.hpp"

namespace difrak::scans::hdf5 {

// The library, locked for this thread, with its automatic error printing off (failures come
// back as values and are told by `last_error`).
class Library {
public:
    Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
};

// An HDF5 identifier (file, group, dataset, attribute, type, space, property list), released
// when the handle goes. A negative identifier is a failed call.
class Handle {
public:
    Handle() = default;
    explicit Handle(hid_t id) : id_(id) {}
    Handle(Handle&& other) noexcept : id_(std::exchange(other.id_, H5I_INVALID_HID)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            release();
            id_ = std::exchange(other.id_, H5I_INVALID_HID);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { release(); }

    hid_t get() const { return id_; }
    explicit operator bool() const { return id_ >= 0; }

private:
    void release() {
        if (id_ >= 0) H5Idec_ref(id_);
        id_ = H5I_INVALID_HID;
    }
    hid_t id_ = H5I_INVALID_HID;
};

// The most specific message on HDF5's error stack ("truncated file: eof = 4096, ..."), or an
// empty text; the stack is cleared.
std::string last_error();

// What the reading driver refuses to hand HDF5: structures whose sizes HDF5 1.10 trusts, so that
// it would hang on them or read past its buffers.
enum class Damage {
    heap,       // a global heap collection whose records' sizes do not fit it
    message,    // an object header message that reaches past its block
    attribute,  // an attribute message whose name, datatype, dataspace or values reach past it
    free_space, // an attribute's value of variable length that names the global heap's free space
    no_record,  // an attribute's value of variable length that names no record of its collection
    dataspace,  // a dataspace message whose dimensions reach past it
};
struct Damaged {
    std::uint64_t at;  // the byte where the collection or the message starts
    Damage what;
};

// What the reading driver saw of the reads it served.
struct Reading {
    std::optional<IoError> io_failure;  // the source's own read error, if one stopped HDF5
    std::optional<Damaged> damaged;     // the first damage found; that read failed
};

// An input opened as an HDF5 file, read-only, through a driver that reads `source` (a file or a
// block of memory alike) at the offsets HDF5 asks for: nothing is copied whole. The source and
// `reading` must outlive the file.
struct OpenFile {
    Handle file;
    Handle links;  // link access: external links are refused, never followed
};
std::expected<OpenFile, std::string> open(ByteSource& source, Reading& reading);

enum class Kind { missing, unreadable, group, dataset, other, external };

// The object at `name` below `parent` (a child's name or a relative path) and what it is; an
// external link is not followed. A link to an object HDF5 cannot open is `unreadable`, with
// HDF5's reason.
struct Object {
    Handle handle;
    Kind kind = Kind::missing;
    std::string error;
};
Object child(const OpenFile& file, hid_t parent, const std::string& name);

// The names of a group's links in their creation order where the group keeps it, else in name
// order with numbers compared by value ("entry2" before "entry10"). At most `limit` names.
std::vector<std::string> children(hid_t group, std::size_t limit);

// The texts of a string attribute or dataset (a scalar gives one); nothing when it is absent,
// holds no strings, or holds more than `limit` of them.
std::optional<std::vector<std::string>> attribute_texts(hid_t object, const char* name,
                                                        std::size_t limit = 64);
std::optional<std::string> attribute_text(hid_t object, const char* name);
std::optional<std::vector<std::string>> dataset_texts(hid_t dataset, std::size_t limit = 64);

// A numeric attribute's first value.
std::optional<double> attribute_number(hid_t object, const char* name);
// The text of a numeric or string attribute ("1" for both 1 and "1").
std::optional<std::string> attribute_word(hid_t object, const char* name);

// How many bytes of values one stored byte may give: deflate, the usual filter, gives at most
// about 1030.
inline constexpr std::uint64_t kMostInflation = 1100;

// A dataset's shape and numeric contents.
struct Numbers {
    std::vector<std::uint64_t> dims;  // empty for a scalar
    std::vector<double> values;       // row-major, as HDF5 stores them
};
// The dataset's shape, or why it has none a reader can take (not numbers, virtual, external).
std::expected<std::vector<std::uint64_t>, std::string> numeric_shape(hid_t dataset);
// Every value of a numeric dataset as double. A dataset may not declare more values than the
// bytes it stores could give (at most `input_size` of them) after the best compression.
std::expected<Numbers, std::string> read_numbers(hid_t dataset, std::uint64_t input_size);

}  // namespace difrak::scans::hdf5
