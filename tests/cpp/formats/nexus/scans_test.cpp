// NeXus files, written here in memory with the HDF5 library, and the real ones.

#include <gtest/gtest.h>
#include <hdf5.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "helpers.hpp"
#include "formats/readers.hpp"
#include "front/read_measurement.hpp"
#include "meta_of.hpp"

// HDF5 1.10 leaks a small block (56 bytes) on its own error path when a read of an object
// header's block fails, as the driver makes it fail for a damaged header. The leak checker passes
// over what the library allocates, as the fuzz target's does, and reports the rest.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5\n"; }

namespace difrak::scans {
namespace {

using testing::slurp;
using testing::TempFile;

// An HDF5 file built in memory: groups, datasets and attributes by path, then its bytes.
class H5Builder {
public:
    // The layout of the file's structures: the earliest HDF5 writes (version 1 object headers),
    // the default, or the latest (version 2, with checksums). HDF5 1.10's image of an open file
    // of the latest layout has a superblock that fails its checksum: such a file is written to
    // disk, and its bytes are read back once it is closed.
    enum class Layout { earliest, latest };

    explicit H5Builder(Layout layout = Layout::earliest) {
        static std::atomic<int> files{0};
        std::string name = "nexus-test-" + std::to_string(files++);
        const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
        if (layout == Layout::latest) {
            disk_.emplace("latest.h5", "");
            name = disk_->path();
            H5Pset_libver_bounds(access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
        } else {
            H5Pset_fapl_core(access, 4096, false);
        }
        file_ = H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
        H5Pclose(access);
        EXPECT_GE(file_, 0);
    }
    H5Builder(const H5Builder&) = delete;
    H5Builder& operator=(const H5Builder&) = delete;
    ~H5Builder() {
        if (file_ >= 0) H5Fclose(file_);
    }

    // A group, with its NeXus class unless `nx_class` is empty.
    H5Builder& group(const std::string& path, const std::string& nx_class = "") {
        const hid_t g = H5Gcreate2(file_, path.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        EXPECT_GE(g, 0) << path;
        H5Gclose(g);
        if (!nx_class.empty()) text_attribute(path, "NX_class", nx_class);
        return *this;
    }

    H5Builder& numbers(const std::string& path, const std::vector<double>& values,
                       std::vector<hsize_t> dims = {}, hid_t file_type = H5T_IEEE_F64LE) {
        if (dims.empty()) dims = {values.size()};
        const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
        const hid_t d = H5Dcreate2(file_, path.c_str(), file_type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        EXPECT_GE(d, 0) << path;
        EXPECT_GE(H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0) << path;
        H5Dclose(d);
        H5Sclose(space);
        return *this;
    }

    H5Builder& scalar(const std::string& path, double value, const std::string& units = "") {
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t d = H5Dcreate2(file_, path.c_str(), H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value);
        H5Dclose(d);
        H5Sclose(space);
        if (!units.empty()) text_attribute(path, "units", units);
        return *this;
    }

    // A variable-length string dataset, as h5py writes str.
    H5Builder& text(const std::string& path, const std::string& value) {
        const hid_t type = vlen_string();
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t d = H5Dcreate2(file_, path.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        const char* p = value.c_str();
        H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &p);
        H5Dclose(d);
        H5Sclose(space);
        H5Tclose(type);
        return *this;
    }

    H5Builder& text_attribute(const std::string& path, const std::string& name, const std::string& value) {
        return text_attributes(path, name, {value}, true);
    }

    // Variable-length strings; a scalar when `scalar` and there is one.
    H5Builder& text_attributes(const std::string& path, const std::string& name,
                               const std::vector<std::string>& values, bool scalar = false) {
        const hid_t type = vlen_string();
        const hsize_t n = values.size();
        const hid_t space = scalar && n == 1 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &n, nullptr);
        const hid_t a = H5Acreate_by_name(file_, path.c_str(), name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT,
                                          H5P_DEFAULT);
        EXPECT_GE(a, 0) << path << "@" << name;
        std::vector<const char*> pointers;
        for (const std::string& v : values) pointers.push_back(v.c_str());
        H5Awrite(a, type, pointers.data());
        H5Aclose(a);
        H5Sclose(space);
        H5Tclose(type);
        return *this;
    }

    // A fixed-length, NUL-padded string attribute, as some writers give them.
    H5Builder& fixed_text_attribute(const std::string& path, const std::string& name, const std::string& value) {
        const hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, value.size());
        H5Tset_strpad(type, H5T_STR_NULLPAD);
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t a = H5Acreate_by_name(file_, path.c_str(), name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT,
                                          H5P_DEFAULT);
        H5Awrite(a, type, value.data());
        H5Aclose(a);
        H5Sclose(space);
        H5Tclose(type);
        return *this;
    }

    H5Builder& number_attribute(const std::string& path, const std::string& name, double value,
                                hid_t file_type = H5T_STD_I32LE) {
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t a = H5Acreate_by_name(file_, path.c_str(), name.c_str(), file_type, space, H5P_DEFAULT,
                                          H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, H5T_NATIVE_DOUBLE, &value);
        H5Aclose(a);
        H5Sclose(space);
        return *this;
    }

    H5Builder& external_link(const std::string& path, const std::string& file, const std::string& object) {
        EXPECT_GE(H5Lcreate_external(file.c_str(), object.c_str(), file_, path.c_str(), H5P_DEFAULT, H5P_DEFAULT), 0);
        return *this;
    }

    hid_t id() const { return file_; }

    // The file's bytes; one of the latest layout is closed first, and is built no further.
    std::string bytes() {
        if (disk_) {
            if (file_ >= 0) H5Fclose(file_);
            file_ = -1;
            return slurp(disk_->path());
        }
        H5Fflush(file_, H5F_SCOPE_GLOBAL);
        const ssize_t size = H5Fget_file_image(file_, nullptr, 0);
        std::string out(static_cast<std::size_t>(size), '\0');
        H5Fget_file_image(file_, out.data(), out.size());
        return out;
    }

private:
    static hid_t vlen_string() {
        const hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, H5T_VARIABLE);
        H5Tset_cset(type, H5T_CSET_UTF8);
        return type;
    }

    hid_t file_ = -1;
    std::optional<TempFile> disk_;  // where a file of the latest layout is written
};

// A powder pattern as a NeXus writer gives it: /entry (default data) with its NXdata.
void powder(H5Builder& f, const std::vector<double>& x, const std::vector<double>& y) {
    f.group("/entry", "NXentry").text_attribute("/", "default", "entry").text_attribute("/entry", "default", "data");
    f.group("/entry/data", "NXdata").text_attribute("/entry/data", "signal", "counts");
    f.text_attribute("/entry/data", "axes", "two_theta");
    f.numbers("/entry/data/two_theta", x).text_attribute("/entry/data/two_theta", "units", "deg");
    f.numbers("/entry/data/counts", y).text_attribute("/entry/data/counts", "units", "counts");
}

ScanResult read_bytes(const std::string& bytes) {
    return read_nexus(ByteSource::memory(std::span(bytes.data(), bytes.size())));
}

std::string message_of(const ScanResult& result) {
    return result ? std::string("read, no error") : result.error().message();
}

TEST(NexusScans, ReadsAPatternWithItsAxisUnitsAndConditions) {
    H5Builder f;
    powder(f, {10, 10.5, 11}, {5, 7, 9});
    f.text("/entry/definition", "NXxrd_pan").text("/entry/title", "quartz").text("/entry/start_time", "2024-07-24T12:46:53+02:00");
    f.group("/entry/sample", "NXsample").text("/entry/sample/name", "SiO2").scalar("/entry/sample/temperature", 25, "C");
    f.group("/entry/instrument", "NXinstrument").text("/entry/instrument/name", "XRD-1");
    f.group("/entry/instrument/monochromator", "NXmonochromator").scalar("/entry/instrument/monochromator/wavelength", 0.154056, "nm");
    f.group("/entry/instrument/source", "NXsource").text("/entry/instrument/source/xray_tube_material", "Cu");
    f.scalar("/entry/instrument/source/k_alpha_two", 1.544426, "\xC3\x85").scalar("/entry/instrument/source/xray_tube_voltage", 45000, "V");
    f.group("/entry/config", "NXobject").numbers("/entry/config/count_time", {39.27}).text_attribute("/entry/config/count_time", "units", "s");

    const auto m = read_bytes(f.bytes());
    ASSERT_TRUE(m) << message_of(m);
    EXPECT_EQ(m->format, Format::nexus);
    ASSERT_EQ(m->scans.size(), 1u);
    const Scan& scan = m->scans[0];
    EXPECT_EQ(scan.x, (std::vector<double>{10, 10.5, 11}));
    EXPECT_EQ(scan.y, (std::vector<double>{5, 7, 9}));
    EXPECT_FALSE(scan.e);
    EXPECT_EQ(scan.axis, "two_theta");
    EXPECT_EQ(scan.unit, "deg");
    EXPECT_EQ(meta_of<std::string>(scan.meta, "y_unit"), "counts");
    const Meta& meta = m->meta;
    EXPECT_EQ(meta_of<std::string>(meta, "nxdata"), "/entry/data");
    EXPECT_EQ(meta_of<std::string>(meta, "definition"), "NXxrd_pan");
    EXPECT_EQ(meta_of<std::string>(meta, "title"), "quartz");
    EXPECT_EQ(meta_of<std::string>(meta, "started"), "2024-07-24T12:46:53+02:00");
    EXPECT_EQ(meta_of<std::string>(meta, "sample"), "SiO2");
    EXPECT_DOUBLE_EQ(meta_of<double>(scan.meta, "temperature"), 298.15);  // each scan's, as the common key is
    EXPECT_EQ(meta_of<std::string>(meta, "instrument"), "XRD-1");
    EXPECT_DOUBLE_EQ(meta_of<double>(meta, "wavelength"), 1.54056);
    EXPECT_DOUBLE_EQ(meta_of<double>(meta, "wavelength_ka2"), 1.544426);
    EXPECT_EQ(meta_of<std::string>(meta, "anode"), "Cu");
    EXPECT_DOUBLE_EQ(meta_of<double>(meta, "voltage_kv"), 45);
    EXPECT_DOUBLE_EQ(meta_of<double>(scan.meta, "time_per_step"), 39.27);
    EXPECT_EQ(meta.find("time_per_step"), nullptr);
}

TEST(NexusScans, ASeriesIsOneScanPerRowWithTheValuesItStepsThrough) {
    H5Builder f;
    f.group("/entry", "NXentry").text_attribute("/entry", "default", "data");
    f.group("/entry/data", "NXdata").text_attribute("/entry/data", "signal", "I");
    f.text_attributes("/entry/data", "axes", {".", "radial_axis"});
    f.numbers("/entry/data/I", {1, 2, 3, 4, 5, 6}, {3, 2}, H5T_IEEE_F32LE);
    f.numbers("/entry/data/I_errors", {0.5, 0.5, 1, 1, 2, 2}, {3, 2});
    f.numbers("/entry/data/radial_axis", {1.5, 2.5}).text_attribute("/entry/data/radial_axis", "units", "1/nm");
    f.text_attribute("/entry/data/radial_axis", "long_name", "q");
    f.group("/entry/sample", "NXsample").numbers("/entry/sample/temperature", {0, 50, 100});
    f.text_attribute("/entry/sample/temperature", "units", "C");
    f.numbers("/entry/sample/time", {0, 10, 20}).text_attribute("/entry/sample/time", "start", "2023-03-16T10:57:51+01:00");
    f.group("/entry/monitor", "NXmonitor").numbers("/entry/monitor/data", {0.9, 1.0, 1.1});

    const auto m = read_bytes(f.bytes());
    ASSERT_TRUE(m) << message_of(m);
    ASSERT_EQ(m->scans.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Scan& scan = m->scans[i];
        EXPECT_EQ(scan.x, (std::vector<double>{1.5, 2.5}));
        const double row = static_cast<double>(i);
        EXPECT_EQ(scan.y, (std::vector<double>{2 * row + 1, 2 * row + 2}));
        ASSERT_TRUE(scan.e);
        EXPECT_EQ(*scan.e, (std::vector<double>{std::pow(2.0, i) / 2, std::pow(2.0, i) / 2}));
        EXPECT_EQ(scan.axis, "q");
        EXPECT_EQ(scan.unit, "1/nm");
        EXPECT_DOUBLE_EQ(meta_of<double>(scan.meta, "temperature"), 273.15 + 50.0 * static_cast<double>(i));
        EXPECT_DOUBLE_EQ(meta_of<double>(scan.meta, "time"), 10.0 * static_cast<double>(i));
        EXPECT_DOUBLE_EQ(meta_of<double>(scan.meta, "monitor"), 0.9 + 0.1 * static_cast<double>(i));
    }
    EXPECT_EQ(meta_of<std::string>(m->meta, "started"), "2023-03-16T10:57:51+01:00");
}

// The ways a file may name its signal, its axis and its uncertainties.
struct LayoutCase {
    std::string name;
    void (*build)(H5Builder&);
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> e;  // empty: none
};

const LayoutCase kLayouts[] = {
    {"dataset attributes signal=1 and axis=1, no group attributes",
     [](H5Builder& f) {
         f.group("/entry1", "NXentry").group("/entry1/data1", "NXdata");
         f.numbers("/entry1/data1/counts", {94, 103}).number_attribute("/entry1/data1/counts", "signal", 1);
         f.numbers("/entry1/data1/two_theta", {18.3, 18.5}).number_attribute("/entry1/data1/two_theta", "axis", 1);
         f.number_attribute("/entry1/data1/two_theta", "primary", 1);
         f.numbers("/entry1/data1/other_angle", {0, 0}).number_attribute("/entry1/data1/other_angle", "axis", 1);
     },
     {18.3, 18.5}, {94, 103}, {}},
    {"the signal's own axes text, its signal as a text",
     [](H5Builder& f) {
         f.group("/entry", "NXentry").group("/entry/data", "NXdata");
         f.numbers("/entry/data/y", {1, 2}).text_attribute("/entry/data/y", "signal", "1");
         f.text_attribute("/entry/data/y", "axes", "tth");
         f.numbers("/entry/data/tth", {3, 4});
         f.numbers("/entry/data/errors", {0.1, 0.2});
     },
     {3, 4}, {1, 2}, {0.1, 0.2}},
    {"an axis named by <name>_indices, fixed-length attribute texts",
     [](H5Builder& f) {
         f.group("/entry", "NXentry").group("/entry/data", "NXdata");
         f.fixed_text_attribute("/entry/data", "signal", "data");
         f.text_attributes("/entry/data", "axes", {"polar_angle"});
         f.number_attribute("/entry/data", "polar_angle_indices", 0);
         f.numbers("/entry/data/data", {7, 8, 9}).numbers("/entry/data/polar_angle", {1, 2, 3});
         f.numbers("/entry/data/variance", {1, 1, 1});
         f.text_attribute("/entry/data/data", "uncertainties", "data_sigma");
         f.numbers("/entry/data/data_sigma", {0.7, 0.8, 0.9});
     },
     {1, 2, 3}, {7, 8, 9}, {0.7, 0.8, 0.9}},
    {"bin edges: x is their midpoints",
     [](H5Builder& f) {
         powder(f, {0, 1, 3}, {5, 6});
     },
     {0.5, 2}, {5, 6}, {}},
    {"the entry's default past an NXdata without signal, the first by name",
     [](H5Builder& f) {
         f.group("/entry", "NXentry").text_attribute("/entry", "default", "result");
         f.group("/entry/a_data", "NXdata").numbers("/entry/a_data/intensity", {1, 1});
         f.group("/entry/result", "NXdata").text_attribute("/entry/result", "signal", "intensity");
         f.text_attribute("/entry/result", "axes", "two_theta");
         f.numbers("/entry/result/intensity", {1305, 171}).numbers("/entry/result/two_theta", {4, 70});
     },
     {4, 70}, {1305, 171}, {}},
    {"a default through an NXsubentry with its own default",
     [](H5Builder& f) {
         f.group("/entry", "NXentry").text_attribute("/entry", "default", "sub");
         f.group("/entry/sub", "NXsubentry").text_attribute("/entry/sub", "default", "plot");
         f.group("/entry/sub/plot", "NXdata").text_attribute("/entry/sub/plot", "signal", "y");
         f.text_attribute("/entry/sub/plot", "axes", "x");
         f.numbers("/entry/sub/plot/y", {2, 3}).numbers("/entry/sub/plot/x", {0, 1});
     },
     {0, 1}, {2, 3}, {}},
    {"an axis of one row for every scan of a series, given per row",
     [](H5Builder& f) {
         f.group("/entry", "NXentry").group("/entry/data", "NXdata");
         f.text_attribute("/entry/data", "signal", "I").text_attributes("/entry/data", "axes", {"temperature", "tth"});
         f.numbers("/entry/data/I", {1, 2}, {1, 2}).numbers("/entry/data/tth", {5, 6}, {1, 2});
         f.numbers("/entry/data/temperature", {300});
     },
     {5, 6}, {1, 2}, {}},
};

class NexusLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(NexusLayouts, ReadsTheSignalOnItsAxis) {
    const LayoutCase& c = GetParam();
    H5Builder f;
    c.build(f);
    const auto m = read_bytes(f.bytes());
    ASSERT_TRUE(m) << message_of(m);
    ASSERT_EQ(m->scans.size(), 1u);
    EXPECT_EQ(m->scans[0].x, c.x);
    EXPECT_EQ(m->scans[0].y, c.y);
    if (c.e.empty()) {
        EXPECT_FALSE(m->scans[0].e);
    } else {
        ASSERT_TRUE(m->scans[0].e);
        EXPECT_EQ(*m->scans[0].e, c.e);
    }
}

std::string case_name(const ::testing::TestParamInfo<LayoutCase>& param) {
    return "case" + std::to_string(param.index);
}

INSTANTIATE_TEST_SUITE_P(Layouts, NexusLayouts, ::testing::ValuesIn(kLayouts), case_name);

TEST(NexusScans, BinEdgesAreSaidInTheScansMetadata) {
    H5Builder f;
    powder(f, {0, 1, 3}, {5, 6});
    const auto m = read_bytes(f.bytes());
    ASSERT_TRUE(m) << message_of(m);
    EXPECT_TRUE(meta_of<bool>(m->scans[0].meta, "x_from_bin_edges"));
}

TEST(NexusScans, EveryEntryOfAFileWithoutDefaultInNumberOrder) {
    H5Builder f;
    for (const int n : {10, 2}) {
        const std::string entry = "/entry" + std::to_string(n);
        f.group(entry, "NXentry").group(entry + "/data", "NXdata").text_attribute(entry + "/data", "signal", "y");
        f.text_attribute(entry + "/data", "axes", "x");
        f.numbers(entry + "/data/y", {double(n)}).numbers(entry + "/data/x", {1});
        f.group(entry + "/mono", "NXmonochromator").scalar(entry + "/mono/wavelength", n == 2 ? 1.54 : 0.71, "angstrom");
    }
    f.group("/notes", "NXnote");
    const auto m = read_bytes(f.bytes());
    ASSERT_TRUE(m) << message_of(m);
    ASSERT_EQ(m->scans.size(), 2u);
    EXPECT_EQ(m->scans[0].y, std::vector<double>{2});
    EXPECT_EQ(meta_of<std::string>(m->scans[0].meta, "entry"), "entry2");
    EXPECT_EQ(meta_of<std::string>(m->scans[1].meta, "entry"), "entry10");
    // The first entry's conditions are the file's; the second's differ and stay with its scan.
    EXPECT_DOUBLE_EQ(meta_of<double>(m->meta, "wavelength"), 1.54);
    EXPECT_EQ(m->scans[0].meta.find("wavelength"), nullptr);
    EXPECT_DOUBLE_EQ(meta_of<double>(m->scans[1].meta, "wavelength"), 0.71);
}

TEST(NexusScans, FindsTheSignatureAfterAUserBlock) {
    H5Builder f;
    powder(f, {1, 2}, {3, 4});
    // A user block holds the application's own bytes before the file (h5jam's way).
    const std::string bytes = std::string(512, '#') + f.bytes();
    EXPECT_EQ(detect_format(std::span(bytes.data(), bytes.size()), "pattern"), Format::nexus);
    const auto m = read_bytes(bytes);
    ASSERT_TRUE(m) << message_of(m);
    EXPECT_EQ(m->scans[0].y, (std::vector<double>{3, 4}));
}

TEST(NexusScans, DetectionBySignatureOrByName) {
    const std::string hdf5 = "\x89HDF\r\n\x1a\n" + std::string(100, '\0');
    const std::string other(600, 'a');
    EXPECT_EQ(detect_format(std::span(hdf5.data(), hdf5.size()), "data.bin"), Format::nexus);
    for (const char* name : {"a.nxs", "a.h5", "a.hdf5", "a.hdf", "a.nx5"})
        EXPECT_EQ(detect_format(std::span(other.data(), other.size()), name), Format::nexus) << name;
    EXPECT_NE(detect_format(std::span(other.data(), other.size()), "a.bin"), Format::nexus);
}

// Files this reader refuses, and what it says.
struct Refusal {
    std::string name;
    void (*build)(H5Builder&);
    std::string message;
};

const Refusal kRefusals[] = {
    {"plain HDF5",
     [](H5Builder& f) {
         f.group("/entry").group("/entry/experiment_result");
         f.numbers("/entry/experiment_result/intensity", {1, 2}).numbers("/entry/experiment_result/two_theta", {1, 2});
     },
     "nexus: an HDF5 file without NeXus classes: no group at its root has NX_class NXentry"},
    {"root default missing",
     [](H5Builder& f) { f.group("/entry", "NXentry").text_attribute("/", "default", "scan"); },
     "nexus: the file's default entry 'scan' (attribute default of /) is not in the file"},
    {"entry default missing",
     [](H5Builder& f) { f.group("/entry", "NXentry").text_attribute("/entry", "default", "plot"); },
     "nexus: the default 'plot' of '/entry' is not in the file"},
    {"no NXdata",
     [](H5Builder& f) { f.group("/entry", "NXentry").group("/entry/sample", "NXsample"); },
     "nexus: the entry '/entry' holds no NXdata group"},
    {"no signal",
     [](H5Builder& f) { f.group("/entry", "NXentry").group("/entry/data", "NXdata").numbers("/entry/data/y", {1}); },
     "nexus: the NXdata '/entry/data' names no signal (no signal attribute on the group or its datasets)"},
    {"signal missing",
     [](H5Builder& f) {
         f.group("/entry", "NXentry").group("/entry/data", "NXdata").text_attribute("/entry/data", "signal", "I");
     },
     "nexus: the signal '/entry/data/I' is not in the file"},
    {"signal of texts",
     [](H5Builder& f) {
         f.group("/entry", "NXentry").group("/entry/data", "NXdata").text_attribute("/entry/data", "signal", "I");
         f.text("/entry/data/I", "none");
     },
     "nexus: the signal '/entry/data/I' holds texts, not numbers"},
    {"signal of three dimensions",
     [](H5Builder& f) {
         f.group("/entry", "NXentry").group("/entry/data", "NXdata").text_attribute("/entry/data", "signal", "I");
         f.numbers("/entry/data/I", std::vector<double>(8, 1), {2, 2, 2});
     },
     "nexus: the signal '/entry/data/I' has 3 dimensions; a pattern has one, a series of patterns two"},
    {"no axis",
     [](H5Builder& f) {
         f.group("/entry", "NXentry").group("/entry/data", "NXdata").text_attribute("/entry/data", "signal", "I");
         f.numbers("/entry/data/I", {1, 2});
     },
     "nexus: the NXdata '/entry/data' names no axis for the points of its signal 'I'"},
    {"axis of another length",
     [](H5Builder& f) { powder(f, {1, 2, 3, 4, 5}, {1, 2}); },
     "nexus: the axis '/entry/data/two_theta' holds 5 values for the 2 points of the signal '/entry/data/counts'"},
    {"uncertainties of another shape",
     [](H5Builder& f) {
         powder(f, {1, 2}, {1, 2});
         f.numbers("/entry/data/counts_errors", {1, 2, 3});
     },
     "nexus: the uncertainties '/entry/data/counts_errors' are not of the signal '/entry/data/counts''s shape"},
    {"external link",
     [](H5Builder& f) {
         f.group("/entry", "NXentry").text_attribute("/entry", "default", "data");
         f.external_link("/entry/data", "other.nxs", "/entry/data");
     },
     "nexus: the default 'data' of '/entry' is an external link, to another file"},
    {"more values declared than stored",
     [](H5Builder& f) {
         f.group("/entry", "NXentry").group("/entry/data", "NXdata").text_attribute("/entry/data", "signal", "I");
         f.text_attribute("/entry/data", "axes", "x").numbers("/entry/data/I", {1, 2});
         // A billion values never written: only the fill value would give them.
         const hsize_t dims[1] = {1000000000}, chunk[1] = {1000};
         const hid_t space = H5Screate_simple(1, dims, nullptr);
         const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
         H5Pset_chunk(create, 1, chunk);
         H5Dclose(H5Dcreate2(f.id(), "/entry/data/x", H5T_IEEE_F32LE, space, H5P_DEFAULT, create, H5P_DEFAULT));
         H5Pclose(create);
         H5Sclose(space);
     },
     "nexus: '/entry/data/x' declares 1000000000 values, more than a file of this size can hold"},
    {"virtual dataset",
     [](H5Builder& f) {
         f.group("/entry", "NXentry").group("/entry/data", "NXdata").text_attribute("/entry/data", "signal", "I");
         const hsize_t dims[1] = {4};
         const hid_t space = H5Screate_simple(1, dims, nullptr);
         const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
         H5Pset_virtual(create, space, "frames.h5", "/data", space);
         H5Dclose(H5Dcreate2(f.id(), "/entry/data/I", H5T_IEEE_F64LE, space, H5P_DEFAULT, create, H5P_DEFAULT));
         H5Pclose(create);
         H5Sclose(space);
     },
     "nexus: the signal '/entry/data/I' is a virtual dataset, whose values other files hold"},
};

class NexusRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(NexusRefusals, SaysWhatIsWrong) {
    const Refusal& c = GetParam();
    H5Builder f;
    c.build(f);
    const auto m = read_bytes(f.bytes());
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind(), ScanError::Kind::Format);
    EXPECT_EQ(m.error().format(), Format::nexus);
    EXPECT_EQ(m.error().message(), c.message);
}

std::string refusal_name(const ::testing::TestParamInfo<Refusal>& param) {
    return "case" + std::to_string(param.index);
}

INSTANTIATE_TEST_SUITE_P(Refusals, NexusRefusals, ::testing::ValuesIn(kRefusals), refusal_name);

TEST(NexusScans, ScansAreCountedAgainstWhatTheInputCanHold) {
    // A million rows of one point, never written: a few kilobytes that would make a million scans.
    H5Builder f;
    f.group("/entry", "NXentry").group("/entry/data", "NXdata").text_attribute("/entry/data", "signal", "I");
    f.text_attributes("/entry/data", "axes", {".", "x"}).numbers("/entry/data/x", {1});
    const hsize_t dims[2] = {1000000, 1}, chunk[2] = {1000, 1};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(create, 2, chunk);
    H5Dclose(H5Dcreate2(f.id(), "/entry/data/I", H5T_IEEE_F32LE, space, H5P_DEFAULT, create, H5P_DEFAULT));
    H5Pclose(create);
    H5Sclose(space);
    const std::string bytes = f.bytes();
    EXPECT_EQ(message_of(read_bytes(bytes)), "nexus: the signal '/entry/data/I' would make 1000000 scans of 1 points, more than " +
                                                 std::to_string(bytes.size()) + " bytes of input can hold");
}

// The offset of the size field of the global heap record with index `index` (0: the free space).
// Records follow the 16-byte header: index u16, references u16, 4 reserved, size u64, data
// padded to 8; the free space's size counts its own 16 bytes.
std::size_t heap_record_size_at(const std::string& bytes, std::size_t heap, unsigned index) {
    std::size_t at = heap + 16;
    while (static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8) != index) {
        std::uint64_t size = 0;
        std::memcpy(&size, bytes.data() + at + 8, 8);
        at += 16 + (size + 7) / 8 * 8;
        if (at + 16 > bytes.size()) return std::string::npos;
    }
    return at + 8;
}

// The sizes of a global heap's records, damaged (found by fuzzing a reader that trusted them: a
// step of 0 hung it, a record reaching past its collection had it copy that many bytes). A record
// past its collection is refused; the free space (record 0) with no size is read as none.
TEST(NexusScans, AGlobalHeapRecordReachingPastItsCollectionIsRefused) {
    H5Builder f;
    powder(f, {1, 2}, {3, 4});  // its attribute texts are kept in the global heap
    const std::string good = f.bytes();
    const std::size_t heap = good.find("GCOL");
    ASSERT_NE(heap, std::string::npos);
    const std::string expected =
        "nexus: the global heap of texts is damaged: its records' sizes do not fit it (byte " + std::to_string(heap) + ")";
    for (const auto& [index, size] : {std::pair<unsigned, std::uint64_t>{1, std::uint64_t{1} << 56}, {1, 4096}}) {
        std::string bytes = good;
        const std::size_t at = heap_record_size_at(bytes, heap, index);
        ASSERT_NE(at, std::string::npos) << index;
        std::memcpy(bytes.data() + at, &size, 8);
        EXPECT_EQ(message_of(read_bytes(bytes)), expected) << "record " << index << " of size " << size;
    }
    std::string bytes = good;
    const std::size_t free_space = heap_record_size_at(bytes, heap, 0);
    ASSERT_NE(free_space, std::string::npos);
    std::memset(bytes.data() + free_space, 0, 8);
    const auto read = read_bytes(bytes);
    ASSERT_TRUE(read) << message_of(read);
    EXPECT_TRUE(read->meta.entries() == read_bytes(good)->meta.entries());
}

// An object header message in a file's bytes, found by what it holds, and the layout of its
// header: a version 1 message has an 8-byte prefix (type u16, size u16, flags, 3 reserved), a
// version 2 one a 4-byte prefix (type, size u16, flags).
struct MessageAt {
    std::size_t start = std::string::npos;
    bool version2 = false;
    std::size_t data() const { return start + (version2 ? 4 : 8); }
    std::size_t size_field() const { return start + (version2 ? 1 : 2); }
};

// The attribute message named `name`: the message's data starts with the attribute's version,
// a byte, the sizes of its name, datatype and dataspace (u16 each) and for version 3 (in version
// 2 headers) an encoding byte; then the name, datatype and dataspace, for version 1 each padded
// to 8.
MessageAt attribute_message(const std::string& bytes, const std::string& name, bool version2) {
    const std::size_t at = bytes.find(name + '\0');
    if (at == std::string::npos) return {};
    return {at - (version2 ? 4 + 9 : 8 + 8), version2};
}
// Where the attribute's name (part 0), datatype (1), dataspace (2) or values (3) start.
std::size_t attribute_part(const std::string& bytes, const MessageAt& m, std::size_t part) {
    const std::size_t data = m.data();
    std::size_t at = data + (m.version2 ? 9 : 8);
    for (std::size_t i = 0; i < part; ++i) {
        std::uint16_t size = 0;
        std::memcpy(&size, bytes.data() + data + 2 + 2 * i, 2);
        at += m.version2 ? std::size_t{size} : (std::size_t{size} + 7) / 8 * 8;
    }
    return at;
}
std::size_t attribute_datatype(const std::string& bytes, const MessageAt& m) { return attribute_part(bytes, m, 1); }
std::size_t attribute_dataspace(const std::string& bytes, const MessageAt& m) { return attribute_part(bytes, m, 2); }

// The dataspace message of a dataset of one dimension of `length` values, found by that length
// (version 1 dataspaces: version, rank, flags, 5 reserved, then the sizes; version 2: version,
// rank, flags, type, then the sizes).
MessageAt dataspace_message(const std::string& bytes, std::uint64_t length, bool version2) {
    std::string dims(8, '\0');
    std::memcpy(dims.data(), &length, 8);
    const std::size_t at = bytes.find(dims);
    if (at == std::string::npos) return {};
    return {at - (version2 ? 4 + 4 : 8 + 8), version2};
}

void put_u16(std::string& bytes, std::size_t at, std::uint16_t value) { std::memcpy(bytes.data() + at, &value, 2); }
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

std::size_t message_data(const std::string&, const MessageAt& m) { return m.data(); }
std::size_t message_start(const std::string&, const MessageAt& m) { return m.start; }
std::size_t heap_collection(const std::string& bytes, const MessageAt&) { return bytes.find("GCOL"); }

// Object header data damaged one field at a time (each found by fuzzing a reader that trusted
// it: an attribute whose datatype claimed 41 bytes was read past its buffer), refused with the
// byte of the damaged structure.
struct HeaderDamage {
    std::string name;
    H5Builder::Layout layout;
    void (*build)(H5Builder&);
    MessageAt (*find)(const std::string&, bool version2);
    void (*damage)(std::string&, const MessageAt&);
    std::string message;
    // The byte the refusal names: the damaged message's data, or the heap collection a
    // reference names.
    std::size_t (*at)(const std::string&, const MessageAt&) = message_data;
};

const std::string kAttributeDamaged =
    "nexus: an object header is damaged: an attribute's name, datatype, dataspace or values reach past its message";
const std::string kMessageDamaged = "nexus: an object header is damaged: a message reaches past its block";
const std::string kDataspaceDamaged = "nexus: an object header is damaged: a dataspace's dimensions reach past its message";
const std::string kFreeSpaceNamed =
    "nexus: an object header is damaged: an attribute's value of variable length names the free space of the global heap";
const std::string kNoRecordNamed =
    "nexus: an object header is damaged: an attribute's value of variable length names no record of the global heap";

void powder_of_291(H5Builder& f) {
    std::vector<double> x(291), y(291);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 10 + 0.01 * double(i), y[i] = double(i % 97);
    powder(f, x, y);
}
MessageAt root_default(const std::string& bytes, bool version2) { return attribute_message(bytes, "default", version2); }
// The `units` attribute of the counts, the last read: by then the texts' heap collection is read.
MessageAt counts_units(const std::string& bytes, bool version2) {
    const std::size_t at = bytes.rfind(std::string("units") + '\0');
    if (at == std::string::npos) return {};
    return {at - (version2 ? 4 + 9 : 8 + 8), version2};
}
MessageAt dataspace_of_291(const std::string& bytes, bool version2) { return dataspace_message(bytes, 291, version2); }

const HeaderDamage kHeaderDamages[] = {
    {"an attribute's datatype claims more bytes than its values have", H5Builder::Layout::earliest, powder_of_291,
     root_default, [](std::string& b, const MessageAt& m) { put_u32(b, attribute_datatype(b, m) + 4, 41); },
     kAttributeDamaged},
    {"the same in a version 2 header", H5Builder::Layout::latest, powder_of_291, root_default,
     [](std::string& b, const MessageAt& m) { put_u32(b, attribute_datatype(b, m) + 4, 41); }, kAttributeDamaged},
    {"an attribute's name reaches past its message", H5Builder::Layout::earliest, powder_of_291, root_default,
     [](std::string& b, const MessageAt& m) { put_u16(b, m.data() + 2, 0x7FFF); }, kAttributeDamaged},
    {"an attribute's name has no NUL", H5Builder::Layout::earliest, powder_of_291, root_default,
     [](std::string& b, const MessageAt& m) { b[attribute_part(b, m, 0) + 7] = 'x'; }, kAttributeDamaged},
    {"an attribute's dataspace claims more dimensions than it holds", H5Builder::Layout::latest, powder_of_291,
     root_default, [](std::string& b, const MessageAt& m) { b[attribute_dataspace(b, m) + 1] = 30; },
     "nexus: a dataspace is damaged: a scalar or null one has dimensions"},
    // A text's value: its length u32, its heap collection's address, its record's index u32 (found
    // by fuzzing: HDF5 1.10 reading record 0, the free space, copies 16 bytes past the collection).
    {"an attribute's text names the global heap's free space", H5Builder::Layout::earliest, powder_of_291,
     root_default, [](std::string& b, const MessageAt& m) { put_u32(b, attribute_part(b, m, 3) + 4 + 8, 0); },
     kFreeSpaceNamed, heap_collection},
    {"the same in a version 2 header", H5Builder::Layout::latest, powder_of_291, root_default,
     [](std::string& b, const MessageAt& m) { put_u32(b, attribute_part(b, m, 3) + 4 + 8, 0); }, kFreeSpaceNamed,
     heap_collection},
    // An index its collection has no record of (found by fuzzing: HDF5 1.10 reads the record
    // through a pointer it never set). The collection is read after the header here, so the
    // reference waits for it. (In a version 2 header the changed byte fails its checksum first.)
    {"an attribute's text names a record its heap collection lacks", H5Builder::Layout::earliest, powder_of_291,
     root_default, [](std::string& b, const MessageAt& m) { put_u32(b, attribute_part(b, m, 3) + 4 + 8, 999); },
     kNoRecordNamed, heap_collection},
    {"the same in a header read after its collection", H5Builder::Layout::earliest, powder_of_291, counts_units,
     [](std::string& b, const MessageAt& m) { put_u32(b, attribute_part(b, m, 3) + 4 + 8, 999); }, kNoRecordNamed,
     heap_collection},
    {"a message reaches past its block", H5Builder::Layout::earliest, powder_of_291, root_default,
     [](std::string& b, const MessageAt& m) { put_u16(b, m.size_field(), 0xFFF8); }, kMessageDamaged, message_start},
    {"the same in a version 2 header", H5Builder::Layout::latest, powder_of_291, root_default,
     [](std::string& b, const MessageAt& m) { put_u16(b, m.size_field(), 0xFFF8); }, kMessageDamaged, message_start},
    {"a dataset's dataspace claims more dimensions than its message holds", H5Builder::Layout::earliest,
     powder_of_291, dataspace_of_291, [](std::string& b, const MessageAt& m) { b[m.data() + 1] = 20; },
     kDataspaceDamaged},
    {"the same in a version 2 header", H5Builder::Layout::latest, powder_of_291, dataspace_of_291,
     [](std::string& b, const MessageAt& m) { b[m.data() + 1] = 20; }, kDataspaceDamaged},
};

class NexusHeaderDamage : public ::testing::TestWithParam<HeaderDamage> {};

TEST_P(NexusHeaderDamage, IsRefusedNamingTheMessage) {
    const HeaderDamage& c = GetParam();
    H5Builder f(c.layout);
    c.build(f);
    const std::string good = f.bytes();
    const bool version2 = c.layout == H5Builder::Layout::latest;
    const MessageAt m = c.find(good, version2);
    ASSERT_NE(m.start, std::string::npos);
    ASSERT_TRUE(read_bytes(good)) << message_of(read_bytes(good));
    std::string bytes = good;
    c.damage(bytes, m);
    const std::size_t at = c.at(good, m);
    EXPECT_EQ(message_of(read_bytes(bytes)), c.message + " (byte " + std::to_string(at) + ")") << c.name;
    // After a user block, the same message at its place in the input.
    EXPECT_EQ(message_of(read_bytes(std::string(512, '#') + bytes)),
              c.message + " (byte " + std::to_string(512 + at) + ")") << c.name;
}

std::string header_damage_name(const ::testing::TestParamInfo<HeaderDamage>& param) {
    return "case" + std::to_string(param.index);
}

INSTANTIATE_TEST_SUITE_P(Damages, NexusHeaderDamage, ::testing::ValuesIn(kHeaderDamages), header_damage_name);

// A message in a continuation block, the fuzzed file's case: more attributes than the root's
// first block holds, the last of them damaged. The root's header in a version 0 superblock
// (8-byte addresses and lengths) starts where the root's entry gives it, at byte 64; its first
// block holds the 16-byte prefix and as many bytes of messages as the prefix's byte 8 says.
// Attributes are decoded when looked up: one that no reading needs is never trusted, and the file
// reads as it did before the damage.
TEST(NexusScans, AnAttributeInAContinuationBlockThatNoReadingNeedsIsNeverDecoded) {
    H5Builder f;
    powder_of_291(f);
    for (int i = 0; i < 16; ++i) f.text_attribute("/", "note" + std::to_string(i), std::string(40, 'n'));
    const std::string good = f.bytes();
    ASSERT_TRUE(read_bytes(good)) << message_of(read_bytes(good));
    std::uint64_t root = 0;
    std::uint32_t first = 0;
    std::memcpy(&root, good.data() + 64, 8);
    ASSERT_LT(root + 16, good.size());
    std::memcpy(&first, good.data() + root + 8, 4);
    const MessageAt m = attribute_message(good, "note15", false);
    ASSERT_NE(m.start, std::string::npos);
    ASSERT_FALSE(m.start >= root && m.start < root + 16 + first) << "root at " << root << ", " << first << " bytes";
    std::string bytes = good;
    put_u32(bytes, attribute_datatype(bytes, m) + 4, 41);
    const auto damaged = read_bytes(bytes);
    ASSERT_TRUE(damaged) << message_of(damaged);
    EXPECT_EQ(damaged->scans.front().y, read_bytes(good)->scans.front().y);
}

TEST(NexusScans, InputsThatAreNoHdf5File) {
    EXPECT_EQ(message_of(read_bytes(std::string(600, 'x'))),
              "nexus: not an HDF5 file: no HDF5 signature at byte 0 or at a power of two from 512 (byte 0)");
    EXPECT_EQ(message_of(read_bytes("")),
              "nexus: not an HDF5 file: no HDF5 signature at byte 0 or at a power of two from 512 (byte 0)");
    // The signature and no more.
    EXPECT_EQ(message_of(read_bytes("\x89HDF\r\n\x1a\n" + std::string(40, '\0'))),
              "nexus: the superblock is damaged: its sizes of addresses and lengths are not 2, 4 or 8 (byte 0)");
}

TEST(NexusScans, EveryPrefixFailsOrReadsTheWhole) {
    H5Builder f;
    powder(f, {1, 2, 3}, {4, 5, 6});
    const std::string bytes = f.bytes();
    const auto whole = read_bytes(bytes);
    ASSERT_TRUE(whole) << message_of(whole);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        const auto part = read_bytes(bytes.substr(0, cut));
        if (part) EXPECT_EQ(part->scans[0].y, whole->scans[0].y) << "cut at " << cut;
        else EXPECT_FALSE(part.error().message().empty());
    }
}

TEST(NexusScans, AFileReadsAsItsBytes) {
    H5Builder f;
    powder(f, {1, 2, 3}, {4, 5, 6});
    const std::string bytes = f.bytes();
    TempFile file("pattern.nxs", bytes);
    const auto from_file = read_measurement(file.path(), std::nullopt);
    const auto from_memory = read_bytes(bytes);
    ASSERT_TRUE(from_file) << message_of(from_file);
    ASSERT_TRUE(from_memory);
    EXPECT_EQ(from_file->format, Format::nexus);
    EXPECT_EQ(from_file->scans[0].x, from_memory->scans[0].x);
    EXPECT_EQ(from_file->scans[0].y, from_memory->scans[0].y);
}

// Each read has a file of its own and shares nothing with the others: threads read at once.
TEST(NexusScans, ThreadsReadAtOnce) {
    H5Builder f;
    std::vector<double> x(500), y(500);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.01 * double(i), y[i] = double(i % 97);
    powder(f, x, y);
    const std::string bytes = f.bytes();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                const auto m = read_bytes(bytes);
                if (!m || m->scans[0].y != y) ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(NexusScans, RealFiles) {
    struct Case {
        const char* file;
        std::size_t scans, points;
        double x0, y0, x1, y1;
    };
    const Case cases[] = {
        {"nexus/nomad_XRD-918-16_10_NXxrd_pan.hdf5", 1, 5027, 4.00656514, 1305.0, 69.99936587, 171.0},
        {"nexus/plaid_maxiv_scan-0100_1D_demo_NXazint1d.h5", 100, 2000, 0.010601860665383071, 0.0,
         30.93847828816788, 0.0},
    };
    for (const Case& c : cases) {
        const auto found = testing::find_real_file(c.file);
        if (!found.skip.empty()) GTEST_SKIP() << found.skip;
        ASSERT_TRUE(found.fail.empty()) << found.fail;
        const auto m = read_measurement(found.path, std::nullopt);
        ASSERT_TRUE(m) << message_of(m);
        EXPECT_EQ(m->format, Format::nexus);
        ASSERT_EQ(m->scans.size(), c.scans) << c.file;
        const Scan& s = m->scans[0];
        ASSERT_EQ(s.x.size(), c.points);
        EXPECT_NEAR(s.x.front(), c.x0, 1e-9);
        EXPECT_EQ(s.y.front(), c.y0);
        EXPECT_NEAR(s.x.back(), c.x1, 1e-9);
        EXPECT_EQ(s.y.back(), c.y1);
    }
}

}  // namespace
}  // namespace difrak::scans
