// The real NeXus files: every group, dataset and attribute read by this reader, compared with the
// HDF5 library's reading of the same file.

#include <gtest/gtest.h>
#include <hdf5.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "hdf5/file.hpp"
#include "hdf5/values.hpp"

namespace difrak::hdf5 {
namespace {

// A soft link back up the tree would make either walk go round for ever.
constexpr int kMostDepth = 32;

// What one object holds, as either reader sees it.
struct Seen {
    // Both walks use the same three words, so a group read as a dataset shows up as a difference.
    std::string kind;  // "group", "dataset" or "other"
    // The library lists links in increasing name order and this reader's list is sorted, so the
    // two can be compared element by element.
    std::vector<std::string> links;  // sorted
    std::vector<std::uint64_t> dims;  // datasets
    // These stay at -1 and 0 for groups and other objects, so those objects compare equal on these
    // fields.
    int type_class = -1;              // datasets
    std::size_t type_size = 0;        // datasets
    // Attributes are sorted into three maps by how they were read, each keyed by attribute name;
    // an attribute read one way by one walk and another way by the other walk does not match.
    std::map<std::string, std::vector<std::string>> texts;
    std::map<std::string, std::vector<double>> numbers;
    std::map<std::string, std::vector<unsigned char>> other;  // the stored bytes of other attributes
};

// The HDF5 library's reading.
class LibraryWalk {
public:
    std::map<std::string, Seen> seen;

    // Records the object at path in seen and then walks each link that leads to an object,
    // stopping below kMostDepth; an ASSERT that fails returns from the current call only.
    void walk(hid_t file, const std::string& path, int depth = 0) {
        const hid_t object = H5Oopen(file, path.c_str(), H5P_DEFAULT);
        ASSERT_GE(object, 0) << path;
        H5O_info_t info;
        ASSERT_GE(H5Oget_info2(object, &info, H5O_INFO_BASIC | H5O_INFO_NUM_ATTRS), 0);
        Seen s;
        for (hsize_t i = 0; i < info.num_attrs; ++i) attribute(object, i, s);
        if (info.type == H5O_TYPE_GROUP) {
            s.kind = "group";
            // The callback adds each link name to s.links, in increasing name order.
            H5Literate(object, H5_INDEX_NAME, H5_ITER_INC, nullptr, &LibraryWalk::link, &s.links);
        } else if (info.type == H5O_TYPE_DATASET) {
            s.kind = "dataset";
            const hid_t space = H5Dget_space(object);
            const int rank = H5Sget_simple_extent_ndims(space);
            // A negative rank, which the library returns on error, gives no dimensions, and a
            // scalar dataset's rank of 0 also gives none, which matches a scalar's empty dims in
            // this reader.
            std::vector<hsize_t> dims(static_cast<std::size_t>(std::max(rank, 0)));
            H5Sget_simple_extent_dims(space, dims.data(), nullptr);
            s.dims.assign(dims.begin(), dims.end());
            H5Sclose(space);
            const hid_t type = H5Dget_type(object);
            s.type_class = H5Tget_class(type);
            s.type_size = H5Tget_size(type);
            // The library names a variable-length string a string of a pointer's size; the file
            // keeps a variable-length type of its length and heap ID (16 bytes with 8-byte addresses).
            if (H5Tis_variable_str(type) > 0) {
                s.type_class = static_cast<int>(TypeClass::variable);
                s.type_size = 16;
            }
            H5Tclose(type);
        } else {
            s.kind = "other";
        }
        H5Oclose(object);
        // The names are copied because s is moved into seen on the next line.
        const auto links = s.links;
        seen[path] = std::move(s);
        for (const auto& name : links) {
            // Joins the path without a doubled slash: "/" and "entry" give "/entry", and "/entry"
            // and "data" give "/entry/data".
            const std::string below = path == "/" ? "/" + name : path + "/" + name;
            H5L_info_t link;
            // Soft links are followed where they lead somewhere, as this reader's `child` does.
            if (H5Lget_info(file, below.c_str(), &link, H5P_DEFAULT) < 0 || link.type == H5L_TYPE_EXTERNAL) continue;
            // A soft link that leads to no object is skipped, so it is listed but not walked.
            if (H5Oexists_by_name(file, below.c_str(), H5P_DEFAULT) <= 0) continue;
            // Past kMostDepth the link is still listed but not walked.
            if (depth < kMostDepth) walk(file, below, depth + 1);
        }
    }

private:
    // Returning 0 tells the iteration to go on to the next link.
    static herr_t link(hid_t, const char* name, const H5L_info_t*, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(name);
        return 0;
    }

    // Reads the attribute at position index in name order and files its values under text, number
    // or raw bytes according to its class.
    static void attribute(hid_t object, hsize_t index, Seen& s) {
        const hid_t a = H5Aopen_by_idx(object, ".", H5_INDEX_NAME, H5_ITER_INC, index, H5P_DEFAULT, H5P_DEFAULT);
        ASSERT_GE(a, 0);
        // Names longer than the buffer are cut short by H5Aget_name.
        char name[1024] = {};
        H5Aget_name(a, sizeof name, name);
        const hid_t type = H5Aget_type(a);
        const hid_t space = H5Aget_space(a);
        // A scalar dataspace has one point, so n is 1 for a single value.
        const auto n = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space));
        const auto type_class = H5Tget_class(type);
        // Variable-length strings are read as one pointer each; a null pointer becomes an empty
        // text, and the library's buffers are given back once they have been copied.
        if (type_class == H5T_STRING && H5Tis_variable_str(type) > 0) {
            std::vector<char*> texts(n);
            H5Aread(a, type, texts.data());
            auto& out = s.texts[name];
            for (auto* text : texts) out.emplace_back(text ? text : "");
            H5Dvlen_reclaim(type, space, H5P_DEFAULT, texts.data());
        } else if (type_class == H5T_STRING) {
            // Each fixed-length string is cut at its first NUL, and trailing spaces are dropped if
            // the type is space-padded: "ab\0\0" gives "ab", and "ab  " with space padding gives
            // "ab" as well.
            const std::size_t size = H5Tget_size(type);
            std::vector<char> bytes(n * size);
            H5Aread(a, type, bytes.data());
            const bool space_padded = H5Tget_strpad(type) == H5T_STR_SPACEPAD;
            auto& out = s.texts[name];
            for (std::size_t i = 0; i < n; ++i) {
                std::string text(bytes.data() + i * size, size);
                text = text.substr(0, text.find('\0'));
                if (space_padded) text.erase(text.find_last_not_of(' ') + 1);
                out.push_back(text);
            }
        } else if (type_class == H5T_INTEGER || type_class == H5T_FLOAT) {
            // The library converts integers and floats to doubles, which is also what to_doubles
            // gives this reader.
            std::vector<double> values(n);
            H5Aread(a, H5T_NATIVE_DOUBLE, values.data());
            s.numbers[name] = values;
        } else {
            // Any other class is kept as the bytes the library reads with the attribute's own
            // type.
            std::vector<unsigned char> bytes(n * H5Tget_size(type));
            H5Aread(a, type, bytes.data());
            s.other[name] = bytes;
        }
        H5Sclose(space);
        H5Tclose(type);
        H5Aclose(a);
    }
};

// This reader's.
class OurWalk {
public:
    // Keeps a reference, so the File must outlive the walk.
    explicit OurWalk(File& file) : file_(file) {}
    std::map<std::string, Seen> seen;

    // Records the same fields as LibraryWalk::walk, only through this reader's File interface.
    void walk(const Object& object, const std::string& path, int depth = 0) {
        Seen s;
        s.kind = object.kind == Kind::group ? "group" : object.kind == Kind::dataset ? "dataset" : "other";
        // Asks for at most 10000 names; an error here stops the walk at this object.
        auto names = file_.attribute_names(object, 10000);
        ASSERT_TRUE(names) << path << ": " << names.error().text;
        for (const auto& name : *names) {
            auto found = file_.attribute(object, name);
            // The lookup must both succeed and find an attribute under the name it was just given.
            ASSERT_TRUE(found && *found) << path << " " << name;
            const Attribute& a = **found;
            // count() gives no value when the element count does not fit in 64 bits; any such
            // attribute fails the test here.
            const auto count = a.space.count();
            ASSERT_TRUE(count);
            if (is_string(a.type)) {
                // The file's storage, sizes and heaps are passed in as well as the stored bytes,
                // and *count gives the number of texts to read.
                auto texts = to_texts(file_.storage(), file_.sizes(), a.type, a.stored, *count, &file_.heaps());
                ASSERT_TRUE(texts) << path << " " << name << ": " << texts.error().text;
                s.texts[name] = *texts;
            } else if (a.type.type_class == TypeClass::fixed || a.type.type_class == TypeClass::floating) {
                auto numbers = to_doubles(a.type, a.stored, *count);
                ASSERT_TRUE(numbers) << path << " " << name << ": " << numbers.error().text;
                s.numbers[name] = *numbers;
            } else {
                // Other classes keep their stored bytes as they are, to match the bytes the
                // library reads.
                s.other[name] = a.stored;
            }
        }
        if (object.kind == Kind::dataset) {
            auto space = file_.dataspace(object);
            auto type = file_.datatype(object);
            ASSERT_TRUE(space && type) << path;
            s.dims = space->dims;
            s.type_class = static_cast<int>(type->type_class);
            s.type_size = type->size;
        }
        if (object.kind == Kind::group) {
            // Children are listed up to 10000 and sorted here so the list lines up with the
            // library's order.
            auto links = file_.children(object, 10000);
            ASSERT_TRUE(links) << path << ": " << links.error().text;
            s.links = links->names;
            std::sort(s.links.begin(), s.links.end());
        }
        const auto links = s.links;
        seen[path] = std::move(s);
        for (const auto& name : links) {
            auto child = file_.child(object, name);
            ASSERT_TRUE(child) << path << "/" << name << ": " << child.error().text;
            // Only links that lead to an object are walked, like the library walk's skipping of
            // external and dangling links.
            if (child->link != Child::Link::object) continue;
            if (depth < kMostDepth) walk(*child->object, path == "/" ? "/" + name : path + "/" + name, depth + 1);
        }
    }

private:
    File& file_;
};

// The sizes are compared first, so a path in ours that the library did not see is also caught even
// though only the library's paths are looped over.
void expect_same(const std::map<std::string, Seen>& ours, const std::map<std::string, Seen>& library) {
    ASSERT_EQ(ours.size(), library.size());
    for (const auto& [path, l] : library) {
        const auto found = ours.find(path);
        ASSERT_NE(found, ours.end()) << path;
        const auto& o = found->second;
        EXPECT_EQ(o.kind, l.kind) << path;
        EXPECT_EQ(o.links, l.links) << path;
        EXPECT_EQ(o.dims, l.dims) << path;
        EXPECT_EQ(o.type_class, l.type_class) << path;
        EXPECT_EQ(o.type_size, l.type_size) << path;
        EXPECT_EQ(o.texts, l.texts) << path;
        EXPECT_EQ(o.numbers, l.numbers) << path;
        EXPECT_EQ(o.other, l.other) << path;
    }
}

// The parameter is the path of a file under the test data, relative to its root.
class Hdf5RealFile : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Hdf5, Hdf5RealFile,
                         ::testing::Values("nexus/nomad_XRD-918-16_10_NXxrd_pan.hdf5",
                                           "nexus/nomad_XRD-918-16_10_plain_hdf5_no_nxclass.h5",
                                           "nexus/plaid_maxiv_scan-0100_1D_demo_NXazint1d.h5"));

TEST_P(Hdf5RealFile, EveryGroupAndAttributeReadsAsTheLibraryReadsIt) {
    DIFRAK_REAL_FILE(path, GetParam());
    LibraryWalk library;
    const hid_t h5 = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(h5, 0);
    // The library's view is taken once and compared with both of this reader's sources below.
    library.walk(h5, "/");
    H5Fclose(h5);

    // Read from the file itself, and from its bytes in memory.
    const std::string bytes = difrak::testing::slurp(path);
    // One source reads from the file on disk and the other from a view of bytes, which must stay
    // alive while in_memory is used.
    auto from_file = ByteSource::open_file(path);
    ASSERT_TRUE(from_file);
    ByteSource in_memory = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    // Both sources must give exactly what the library saw.
    for (ByteSource* source : {&*from_file, &in_memory}) {
        auto file = File::open(*source);
        ASSERT_TRUE(file) << file.error().text;
        auto root = file->root();
        ASSERT_TRUE(root) << root.error().text;
        OurWalk ours(*file);
        ours.walk(*root, "/");
        expect_same(ours.seen, library.seen);
        // More than three objects means the walk went beyond the root and its first few links.
        EXPECT_GT(library.seen.size(), 3u);
    }
}

}  // namespace
}  // namespace difrak::hdf5
