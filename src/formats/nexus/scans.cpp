// NeXus powder files: HDF5 files whose groups carry NeXus classes (attribute NX_class), read
// through our own HDF5 reader (scans_hdf5.hpp over src/hdf5).
//
//   /                      @default "entry"          the entry to read (else every NXentry)
//   /entry   NXentry       @default "data"           the NXdata to read (else the first with a
//                                                    signal)
//     definition "NXazint1d", title, start_time      definition, title, started
//     data   NXdata        @signal "I" @axes [".", "radial_axis"]
//       I            float32 (100, 2000) @units      y: 100 scans of 2000 points
//       I_errors     same shape                      e (else `errors`)
//       radial_axis  float64 (2000,) @units "degrees" @long_name "2theta"
//                                                    x; axis "2theta" (the long name, else the
//                                                    dataset's name), unit "degrees", as written
//     sample NXsample   name, temperature (100,) K   sample; temperature (K) of each scan
//     monitor NXmonitor data (100,)                  monitor of each scan
//     instrument NXinstrument  name                  instrument
//       monochromator NXmonochromator wavelength     wavelength (Å), energy (keV)
//       source NXsource k_alpha_one, k_alpha_two,    wavelength, wavelength_ka2, wavelength_kb,
//         kbeta, ratio_k_alphatwo_k_alphaone,        ka2_ka1_ratio, anode, voltage_kv,
//         xray_tube_material, _voltage, _current     current_ma
//
// - A signal of one dimension is one scan; of two, one scan per row (a series: the values the
//   series steps through, in NXsample or NXmonitor or as the axis of the rows, are each scan's
//   metadata). More dimensions are refused.
// - The axis of the signal's last dimension is found by the group's `axes` (positions, or a
//   name's `<name>_indices`), else by the signal's own `axes` ("a:b"), else by the dataset whose
//   `axis` attribute numbers that dimension (1 for the first). It holds one value per point, one
//   more (bin edges: x is their midpoints), or one row per scan. The signal is named by the
//   group's `signal`, else by the dataset whose own `signal` attribute is 1.
// - A value's unit comes from its `units` attribute: wavelengths without one are in Å,
//   temperatures in K; a value in a unit this reader does not know is left out.
// - Files of several entries and no default give every entry's scans, each with `entry`; a
//   later entry's conditions go into its scans' metadata where they differ from the first's.
// - Refused: an HDF5 file without NeXus classes, external links, virtual or external datasets,
//   datasets declaring more values than the input can hold, and files whose HDF5 structures are
//   damaged (found on the way, even where the damage hid only metadata).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_input.hpp"
#include "formats/kit/axis_vocabulary.hpp"
#include "formats/nexus/scans_hdf5.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

using h5::Kind;

constexpr Format kFormat = Format::nexus;
constexpr std::string_view kSignature = "\x89HDF\r\n\x1a\n";
// HDF5 looks for its signature at 0 and at every power of two from 512 (a user block before it).
constexpr std::uint64_t kFirstUserBlock = 512;
// Links looked at in one group, and @default hops followed from an entry.
constexpr std::size_t kMaxChildren = 10000;
constexpr int kMaxDefaultHops = 8;

template <typename T>
using Expected = std::expected<T, ScanError>;

ScanError fail(std::string what) { return ScanError::format(kFormat, std::move(what)); }

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    out += text;
    out += '\'';
    return out;
}

std::string joined(const std::string& path, const std::string& name) {
    return path == "/" ? "/" + name : path + "/" + name;
}

// What an object that is not the `wanted` kind ("group", "dataset") is instead.
std::string instead(const h5::Object& object, std::string_view wanted) {
    switch (object.kind) {
        case Kind::missing: return "not in the file";
        case Kind::external: return "an external link, to another file";
        case Kind::unreadable: return "unreadable: " + object.error;
        default: return "no " + std::string(wanted);
    }
}


// ---- Units -----------------------------------------------------------------------------------

enum class Quantity { wavelength, energy, temperature, voltage, current, time };

// The factor and offset that take a value in `unit` to the metadata's unit for `quantity`
// (Å, keV, K, kV, mA, s); nothing for a unit not known here.
std::optional<std::pair<double, double>> conversion(Quantity quantity, const std::optional<std::string>& unit) {
    using Row = std::pair<std::string_view, double>;
    const std::string_view u = unit ? std::string_view(*unit) : std::string_view();
    const auto find = [&](std::initializer_list<Row> rows) -> std::optional<std::pair<double, double>> {
        for (const Row& row : rows)
            if (row.first == u) return std::pair(row.second, 0.0);
        return std::nullopt;
    };
    switch (quantity) {
        case Quantity::wavelength:
            return find({{"", 1}, {"A", 1}, {"\xC3\x85", 1}, {"\xE2\x84\xAB", 1}, {"angstrom", 1},
                         {"Angstrom", 1}, {"angstroms", 1}, {"Angstroms", 1}, {"nm", 10}, {"pm", 0.01},
                         {"m", 1e10}});
        case Quantity::energy:
            return find({{"keV", 1}, {"eV", 1e-3}, {"MeV", 1e3}});
        case Quantity::temperature:
            if (u == "C" || u == "degC" || u == "celsius" || u == "Celsius" || u == "\xC2\xB0" "C")
                return std::pair(1.0, 273.15);
            return find({{"", 1}, {"K", 1}, {"kelvin", 1}, {"Kelvin", 1}});
        case Quantity::voltage:
            return find({{"kV", 1}, {"V", 1e-3}});
        case Quantity::current:
            return find({{"mA", 1}, {"A", 1e3}, {"uA", 1e-3}, {"\xC2\xB5" "A", 1e-3}});
        case Quantity::time:
            return find({{"s", 1}, {"second", 1}, {"seconds", 1}, {"ms", 1e-3}, {"min", 60}, {"h", 3600}});
    }
    return std::nullopt;
}

// The metadata keys of values this reader converts, with their quantity.
struct KnownValue {
    std::string_view key;
    Quantity quantity;
};
constexpr std::array kKnownValues = {
    KnownValue{"temperature", Quantity::temperature},
};

// Common keys that belong to each scan, even where the file gives one value for all.
constexpr std::array<std::string_view, 2> kPerScanKeys = {"time_per_step", "temperature"};

// ---- The reader --------------------------------------------------------------------------------

struct Data {
    h5::Object group;
    std::string path;
};

class NexusReader {
public:
    NexusReader(h5::NexusFile& file, std::uint64_t input_size)
        : file_(file), input_size_(input_size),
          budget_(std::min(input_size, std::uint64_t{1} << 50) * h5::kMostInflation + kSmallestBudget) {}

    ScanResult read();

private:
    struct Entry {
        h5::Object group;
        std::string name;
    };
    struct EntryScans {
        std::string name;
        Meta meta;
        std::vector<Scan> scans;
    };

    Expected<std::vector<Entry>> entries(const h5::Object& root);
    Expected<std::optional<Data>> data_of(const h5::Object& entry, const std::string& path);
    Expected<std::optional<Data>> first_data(const h5::Object& group, const std::string& path);
    Expected<std::vector<Scan>> scans_of(const Data& data);
    Expected<std::vector<std::string>> axis_names(const Data& data, const h5::Object& signal, std::size_t rank);
    Expected<h5::Numbers> numbers(const h5::Object& dataset, const std::string& path);
    void entry_meta(const h5::Object& entry, Meta& meta);
    void group_meta(const h5::Object& group, const std::string& cls, Meta& meta);
    void series_meta(const h5::Object& entry, std::vector<Scan>& scans, Meta& meta);
    void set_stepped(const h5::Object& dataset, const std::string& key, std::optional<Quantity> quantity,
                     std::vector<Scan>& scans, Meta& meta);

    // A number of a dataset holding one value, converted to `quantity`'s unit when given.
    std::optional<double> scalar(const h5::Object& dataset, std::optional<Quantity> quantity);
    void set_scalar(Meta& meta, std::string_view key, const h5::Object& group, const char* name,
                    std::optional<Quantity> quantity);
    void set_text(Meta& meta, std::string_view key, const h5::Object& group, const char* name);
    std::string class_of(const h5::Object& group) { return file_.attribute_text(group, "NX_class").value_or(""); }

    // Hard links let many entries show one dataset, so the scans made are counted against what
    // the input could hold in all: bytes of arrays, and a scan's own share.
    static constexpr std::uint64_t kSmallestBudget = 8 << 20;
    static constexpr std::uint64_t kScanBytes = 256;
    bool spend(std::uint64_t rows, std::uint64_t points);

    h5::NexusFile& file_;
    std::uint64_t input_size_;
    std::uint64_t budget_;
};

// Takes the cost of `rows` scans of `points` points (x, y and e) from the budget, if it allows.
bool NexusReader::spend(std::uint64_t rows, std::uint64_t points) {
    constexpr std::uint64_t kPointBytes = 3 * sizeof(double);
    const std::uint64_t per_row = budget_ / rows;
    if (per_row < kScanBytes || points > (per_row - kScanBytes) / kPointBytes) return false;
    budget_ -= rows * (kScanBytes + points * kPointBytes);
    return true;
}

Expected<std::vector<NexusReader::Entry>> NexusReader::entries(const h5::Object& root) {
    std::vector<Entry> found;
    if (const auto name = file_.attribute_text(root, "default")) {
        h5::Object entry = file_.child(root, *name);
        if (entry.kind != Kind::group)
            return std::unexpected(fail("the file's default entry " + quoted(*name) + " (attribute default of /) is " +
                                        instead(entry, "group")));
        found.push_back({std::move(entry), *name});
        return found;
    }
    for (const std::string& name : file_.children(root, kMaxChildren)) {
        h5::Object entry = file_.child(root, name);
        if (entry.kind == Kind::group && class_of(entry) == "NXentry")
            found.push_back({std::move(entry), name});
    }
    if (found.empty())
        return std::unexpected(fail("an HDF5 file without NeXus classes: no group at its root has NX_class NXentry"));
    return found;
}

// The NXdata an entry's @default names (hop by hop, through NXsubentry or NXprocess groups with
// their own @default), else its first NXdata with a signal; nothing when it holds no NXdata.
Expected<std::optional<Data>> NexusReader::data_of(const h5::Object& entry, const std::string& path) {
    h5::Object at = entry;
    Data reached{h5::Object(), path};
    for (int hop = 0; hop <= kMaxDefaultHops; ++hop) {
        if (hop > 0 && (class_of(at) == "NXdata" || file_.attribute_text(at, "signal")))
            return std::optional(std::move(reached));
        const auto name = file_.attribute_text(at, "default");
        if (!name) return first_data(at, reached.path);
        h5::Object next = file_.child(at, *name);
        const std::string next_path = joined(reached.path, *name);
        if (next.kind != Kind::group)
            return std::unexpected(fail("the default " + quoted(*name) + " of " + quoted(reached.path) + " is " +
                                        instead(next, "group")));
        reached = Data{std::move(next), next_path};
        at = reached.group;
    }
    return std::unexpected(fail("the default attributes from " + quoted(path) + " lead through more than " +
                                std::to_string(kMaxDefaultHops) + " groups"));
}

Expected<std::optional<Data>> NexusReader::first_data(const h5::Object& group, const std::string& path) {
    std::optional<std::string> without_signal;
    for (const std::string& name : file_.children(group, kMaxChildren)) {
        h5::Object data = file_.child(group, name);
        if (data.kind != Kind::group || class_of(data) != "NXdata") continue;
        const h5::Object& g = data;
        bool signal = file_.attribute_text(g, "signal").has_value();
        for (const std::string& inner : signal ? std::vector<std::string>() : file_.children(g, kMaxChildren)) {
            h5::Object dataset = file_.child(g, inner);
            if (dataset.kind == Kind::dataset && file_.attribute_word(dataset, "signal") == "1") {
                signal = true;
                break;
            }
        }
        if (signal) return std::optional(Data{std::move(data), joined(path, name)});
        if (!without_signal) without_signal = joined(path, name);
    }
    if (without_signal)
        return std::unexpected(fail("the NXdata " + quoted(*without_signal) +
                                    " names no signal (no signal attribute on the group or its datasets)"));
    return std::optional<Data>();
}

Expected<h5::Numbers> NexusReader::numbers(const h5::Object& dataset, const std::string& path) {
    auto values = file_.read_numbers(dataset);
    if (!values) return std::unexpected(fail(quoted(path) + " " + values.error()));
    return std::move(*values);
}

// The axis names of each of the signal's dimensions ("" where none is named).
Expected<std::vector<std::string>> NexusReader::axis_names(const Data& data, const h5::Object& signal, std::size_t rank) {
    std::vector<std::string> names(rank);
    const auto split = [](const std::vector<std::string>& texts) {
        // One text may hold the names of every dimension, "two_theta:omega" or "x,y".
        if (texts.size() != 1) return texts;
        std::vector<std::string> parts;
        std::string part;
        for (const char c : texts.front()) {
            if (c == ':' || c == ',') {
                parts.push_back(std::move(part));
                part.clear();
            } else if (c != ' ') {
                part += c;
            }
        }
        parts.push_back(std::move(part));
        return parts;
    };
    const h5::Object& group = data.group;
    auto listed = file_.attribute_texts(group, "axes");
    if (!listed) listed = file_.attribute_texts(signal, "axes");
    if (listed) {
        const std::vector<std::string> axes = split(*listed);
        for (std::size_t i = 0; i < axes.size(); ++i) {
            const std::string& name = axes[i];
            if (name.empty() || name == ".") continue;
            if (const auto index = file_.attribute_number(group, (name + "_indices").c_str())) {
                if (*index >= 0 && *index < static_cast<double>(rank)) names[static_cast<std::size_t>(*index)] = name;
            } else if (axes.size() == rank) {
                names[i] = name;
            }
        }
        if (axes.size() == 1 && rank == 1 && names[0].empty() && axes[0] != ".") names[0] = axes[0];
    }
    if (!names.back().empty()) return names;
    // Datasets that number the dimension they are an axis of, the primary one first.
    std::string chosen;
    double chosen_primary = -1;
    for (const std::string& name : file_.children(group, kMaxChildren)) {
        h5::Object dataset = file_.child(group, name);
        if (dataset.kind != Kind::dataset) continue;
        const auto axis = file_.attribute_word(dataset, "axis");
        if (axis != std::to_string(rank)) continue;
        const double primary = file_.attribute_number(dataset, "primary").value_or(0);
        if (chosen.empty() || primary > chosen_primary) {
            chosen = name;
            chosen_primary = primary;
        }
    }
    names.back() = chosen;
    return names;
}

Expected<std::vector<Scan>> NexusReader::scans_of(const Data& data) {
    const h5::Object& group = data.group;
    std::optional<std::string> signal_name = file_.attribute_text(group, "signal");
    if (!signal_name) {
        for (const std::string& name : file_.children(group, kMaxChildren)) {
            h5::Object dataset = file_.child(group, name);
            if (dataset.kind == Kind::dataset && file_.attribute_word(dataset, "signal") == "1") {
                signal_name = name;
                break;
            }
        }
    }
    if (!signal_name)
        return std::unexpected(fail("the NXdata " + quoted(data.path) +
                                    " names no signal (no signal attribute on the group or its datasets)"));
    const std::string signal_path = joined(data.path, *signal_name);
    h5::Object signal = file_.child(group, *signal_name);
    if (signal.kind != Kind::dataset)
        return std::unexpected(fail("the signal " + quoted(signal_path) + " is " + instead(signal, "dataset")));
    auto shape = file_.numeric_shape(signal);
    if (!shape) return std::unexpected(fail("the signal " + quoted(signal_path) + " " + shape.error()));
    const std::size_t rank = shape->size();
    if (rank == 0) return std::unexpected(fail("the signal " + quoted(signal_path) + " is one value, not a pattern"));
    if (rank > 2)
        return std::unexpected(fail("the signal " + quoted(signal_path) + " has " + std::to_string(rank) +
                                    " dimensions; a pattern has one, a series of patterns two"));
    const std::uint64_t points = shape->back();
    const std::uint64_t rows = rank == 2 ? shape->front() : 1;
    if (points == 0 || rows == 0) return std::unexpected(fail("the signal " + quoted(signal_path) + " holds no values"));
    if (!spend(rows, points))
        return std::unexpected(fail("the signal " + quoted(signal_path) + " would make " + std::to_string(rows) +
                                    " scans of " + std::to_string(points) + " points, more than " +
                                    std::to_string(input_size_) + " bytes of input can hold"));

    auto names = axis_names(data, signal, rank);
    if (!names) return std::unexpected(names.error());
    if (names->back().empty())
        return std::unexpected(fail("the NXdata " + quoted(data.path) + " names no axis for the points of its signal " +
                                    quoted(*signal_name)));
    const std::string axis_path = joined(data.path, names->back());
    h5::Object axis = file_.child(group, names->back());
    if (axis.kind != Kind::dataset)
        return std::unexpected(fail("the axis " + quoted(axis_path) + " is " + instead(axis, "dataset")));
    auto x = numbers(axis, axis_path);
    if (!x) return std::unexpected(x.error());
    // One row of positions for all scans, or one per scan.
    bool edges = false, per_row = false;
    const std::vector<std::uint64_t>& xd = x->dims;
    if (xd.size() == 1 && (xd[0] == points || xd[0] == points + 1)) {
        edges = xd[0] == points + 1;
    } else if (xd.size() == 2 && xd[1] == points && (xd[0] == rows || xd[0] == 1)) {
        per_row = xd[0] == rows && rows > 1;
    } else {
        std::string have;
        for (const std::uint64_t d : xd) have += (have.empty() ? "" : " x ") + std::to_string(d);
        return std::unexpected(fail("the axis " + quoted(axis_path) + " holds " + (have.empty() ? "one" : have) +
                                    " values for the " + std::to_string(points) + " points of the signal " +
                                    quoted(signal_path)));
    }

    // The uncertainties: "<signal>_errors", else the signal's "uncertainties", else "errors".
    std::optional<h5::Numbers> e;
    std::vector<std::string> error_names = {*signal_name + "_errors"};
    if (auto named = file_.attribute_text(signal, "uncertainties")) error_names.push_back(*named);
    error_names.push_back("errors");
    for (const std::string& name : error_names) {
        h5::Object errors = file_.child(group, name);
        if (errors.kind != Kind::dataset) continue;
        const std::string errors_path = joined(data.path, name);
        auto values = numbers(errors, errors_path);
        if (!values) return std::unexpected(values.error());
        if (values->dims != *shape)
            return std::unexpected(fail("the uncertainties " + quoted(errors_path) + " are not of the signal " +
                                        quoted(signal_path) + "'s shape"));
        e = std::move(*values);
        break;
    }

    auto y = numbers(signal, signal_path);
    if (!y) return std::unexpected(y.error());

    const h5::Object& axis_id = axis;
    const auto axis_label = file_.attribute_text(axis_id, "long_name");
    const auto axis_unit = file_.attribute_text(axis_id, "units");
    const auto signal_unit = file_.attribute_text(signal, "units");
    std::vector<Scan> scans(static_cast<std::size_t>(rows));
    const auto n = static_cast<std::size_t>(points);
    for (std::size_t row = 0; row < scans.size(); ++row) {
        Scan& scan = scans[row];
        const double* xs = x->values.data() + (per_row ? row * n : 0);
        if (edges) {
            scan.x.resize(n);
            for (std::size_t i = 0; i < n; ++i) scan.x[i] = (xs[i] + xs[i + 1]) / 2;
            scan.meta.set("x_from_bin_edges", true);
        } else {
            scan.x.assign(xs, xs + n);
        }
        const double* ys = y->values.data() + row * n;
        scan.y.assign(ys, ys + n);
        if (e) scan.e.emplace(e->values.data() + row * n, e->values.data() + (row + 1) * n);
        scan.axis = axis_label && !axis_label->empty() ? *axis_label : names->back();
        if (axis_unit && !axis_unit->empty()) scan.unit = *axis_unit;
        if (signal_unit && !signal_unit->empty()) {
            if (const auto counted = intensity_unit_named(*signal_unit))
                scan.meta.set("y_unit", std::string(*counted));
            else
                scan.meta.set("signal_units", *signal_unit);
        }
    }

    // The axis of the rows, if named: a value per scan.
    if (rank == 2 && !names->front().empty()) {
        h5::Object stepped = file_.child(group, names->front());
        if (stepped.kind == Kind::dataset) {
            Meta unused;
            set_stepped(stepped, names->front(), std::nullopt, scans, unused);
        }
    }
    return scans;
}

std::optional<double> NexusReader::scalar(const h5::Object& dataset, std::optional<Quantity> quantity) {
    const auto shape = file_.numeric_shape(dataset);
    if (!shape || (shape->size() == 1 && shape->front() != 1) || shape->size() > 1) return std::nullopt;
    auto values = file_.read_numbers(dataset);
    if (!values || values->values.size() != 1 || !std::isfinite(values->values[0])) return std::nullopt;
    if (!quantity) return values->values[0];
    const auto to = conversion(*quantity, file_.attribute_text(dataset, "units"));
    if (!to) return std::nullopt;
    return values->values[0] * to->first + to->second;
}

void NexusReader::set_scalar(Meta& meta, std::string_view key, const h5::Object& group, const char* name,
                             std::optional<Quantity> quantity) {
    if (meta.find(key)) return;
    h5::Object dataset = file_.child(group, name);
    if (dataset.kind != Kind::dataset) return;
    if (const auto value = scalar(dataset, quantity)) meta.set(std::string(key), *value);
}

void NexusReader::set_text(Meta& meta, std::string_view key, const h5::Object& group, const char* name) {
    if (meta.find(key)) return;
    h5::Object dataset = file_.child(group, name);
    if (dataset.kind != Kind::dataset) return;
    const auto texts = file_.dataset_texts(dataset, 1);
    if (texts && texts->size() == 1 && !texts->front().empty()) meta.set(std::string(key), texts->front());
}

// A value per scan (a dataset of one value per row) or, for a single value, the entry's.
void NexusReader::set_stepped(const h5::Object& dataset, const std::string& key, std::optional<Quantity> quantity,
                              std::vector<Scan>& scans, Meta& meta) {
    // Only a value per scan, or one value: nothing else is read.
    const auto shape = file_.numeric_shape(dataset);
    if (!shape || shape->size() > 1 || (shape->size() == 1 && shape->front() != 1 && shape->front() != scans.size()))
        return;
    auto values = file_.read_numbers(dataset);
    if (!values || values->dims.size() > 1) return;
    std::pair<double, double> to{1, 0};
    if (quantity) {
        const auto found = conversion(*quantity, file_.attribute_text(dataset, "units"));
        if (!found) return;
        to = *found;
    }
    const std::vector<double>& v = values->values;
    if (v.size() == scans.size() && scans.size() > 1) {
        for (std::size_t i = 0; i < v.size(); ++i) scans[i].meta.set(key, v[i] * to.first + to.second);
    } else if (v.size() == 1 && !meta.find(key)) {
        meta.set(key, v[0] * to.first + to.second);
    }
}

void NexusReader::group_meta(const h5::Object& group, const std::string& cls, Meta& meta) {
    if (cls == "NXmonochromator" || cls == "NXcrystal") {
        set_scalar(meta, "wavelength", group, "wavelength", Quantity::wavelength);
        set_scalar(meta, "energy", group, "energy", Quantity::energy);
    } else if (cls == "NXbeam") {
        set_scalar(meta, "wavelength", group, "incident_wavelength", Quantity::wavelength);
        set_scalar(meta, "energy", group, "incident_energy", Quantity::energy);
    } else if (cls == "NXsource") {
        set_scalar(meta, "wavelength", group, "k_alpha_one", Quantity::wavelength);
        set_scalar(meta, "wavelength_ka2", group, "k_alpha_two", Quantity::wavelength);
        set_scalar(meta, "wavelength_kb", group, "kbeta", Quantity::wavelength);
        set_scalar(meta, "ka2_ka1_ratio", group, "ratio_k_alphatwo_k_alphaone", std::nullopt);
        set_text(meta, "anode", group, "xray_tube_material");
        set_text(meta, "anode", group, "target_material");
        set_scalar(meta, "voltage_kv", group, "xray_tube_voltage", Quantity::voltage);
        set_scalar(meta, "voltage_kv", group, "voltage", Quantity::voltage);
        set_scalar(meta, "current_ma", group, "xray_tube_current", Quantity::current);
        set_scalar(meta, "current_ma", group, "current", Quantity::current);
        set_text(meta, "source", group, "name");
        set_text(meta, "probe", group, "probe");
    }
    // The time each point was counted: a detector's, or that of a group of settings (NXxrd_pan's
    // experiment_config); a monitor's or a sample's count_time is something else.
    if (cls == "NXdetector" || cls == "NXobject" || cls == "NXcollection" || cls == "NXparameters" || cls.empty())
        set_scalar(meta, "time_per_step", group, "count_time", Quantity::time);
}

void NexusReader::entry_meta(const h5::Object& entry, Meta& meta) {
    set_text(meta, "definition", entry, "definition");
    set_text(meta, "title", entry, "title");
    set_text(meta, "started", entry, "start_time");
    set_text(meta, "ended", entry, "end_time");
    for (const std::string& name : file_.children(entry, kMaxChildren)) {
        h5::Object group = file_.child(entry, name);
        if (group.kind != Kind::group) continue;
        const h5::Object& g = group;
        const std::string cls = class_of(g);
        if (cls == "NXsample") {
            set_text(meta, "sample", g, "name");
        } else if (cls == "NXinstrument") {
            set_text(meta, "instrument", g, "name");
            for (const std::string& inner : file_.children(g, kMaxChildren)) {
                h5::Object part = file_.child(g, inner);
                if (part.kind == Kind::group) group_meta(part, class_of(part), meta);
            }
        } else if (cls != "NXdata") {
            group_meta(g, cls, meta);
        }
    }
}

// The values a series steps through: each numeric dataset of the entry's NXsample (a
// temperature in K under "temperature", others under their names), and the monitor's counts.
void NexusReader::series_meta(const h5::Object& entry, std::vector<Scan>& scans, Meta& meta) {
    for (const std::string& name : file_.children(entry, kMaxChildren)) {
        h5::Object group = file_.child(entry, name);
        if (group.kind != Kind::group) continue;
        const h5::Object& g = group;
        const std::string cls = class_of(g);
        if (cls == "NXmonitor") {
            h5::Object counts = file_.child(g, "data");
            if (counts.kind == Kind::dataset) set_stepped(counts, "monitor", std::nullopt, scans, meta);
            continue;
        }
        if (cls != "NXsample") continue;
        for (const std::string& inner : file_.children(g, kMaxChildren)) {
            h5::Object dataset = file_.child(g, inner);
            if (dataset.kind != Kind::dataset || !file_.numeric_shape(dataset)) continue;
            std::optional<Quantity> quantity;
            for (const KnownValue& known : kKnownValues)
                if (known.key == inner) quantity = known.quantity;
            set_stepped(dataset, inner, quantity, scans, meta);
            // A series' clock gives its start.
            if (auto start = file_.attribute_text(dataset, "start"); start && !meta.find("started"))
                meta.set("started", std::move(*start));
        }
    }
}

ScanResult NexusReader::read() {
    const h5::Object root = file_.root();
    if (root.kind != Kind::group) return std::unexpected(fail("the file's root group cannot be read: " + root.error));
    auto found = entries(root);
    if (!found) return std::unexpected(found.error());
    const bool several = found->size() > 1;
    std::vector<EntryScans> read;
    for (Entry& entry : *found) {
        const std::string path = "/" + entry.name;
        EntryScans one{entry.name, {}, {}};
        const h5::Object& entry_id = entry.group;
        auto data = data_of(entry_id, path);
        if (!data) return std::unexpected(data.error());
        if (!*data) {
            // An entry of a file of several without data is passed over; a lone one is not.
            if (several) continue;
            return std::unexpected(fail("the entry " + quoted(path) + " holds no NXdata group"));
        }
        auto scans = scans_of(**data);
        if (!scans) return std::unexpected(scans.error());
        one.scans = std::move(*scans);
        one.meta.set("nxdata", (*data)->path);
        entry_meta(entry_id, one.meta);
        series_meta(entry_id, one.scans, one.meta);
        read.push_back(std::move(one));
    }
    if (read.empty()) return std::unexpected(fail("no entry of the file holds an NXdata group"));

    // What holds for every scan of an entry is said by each scan (time_per_step, temperature).
    for (EntryScans& one : read) {
        std::vector<Meta::Entry> entries = one.meta.take();
        for (Meta::Entry& entry : entries) {
            if (std::ranges::find(kPerScanKeys, entry.first) == kPerScanKeys.end()) {
                one.meta.set(std::move(entry.first), std::move(entry.second));
                continue;
            }
            for (Scan& scan : one.scans)
                if (!scan.meta.find(entry.first)) scan.meta.set(entry.first, entry.second);
        }
    }
    Measurement measurement;
    measurement.format = kFormat;
    measurement.meta = std::move(read.front().meta);
    for (EntryScans& one : read) {
        for (Scan& scan : one.scans) {
            if (several) {
                scan.meta.set("entry", one.name);
                // Where a later entry's conditions differ from the first's, its scans say so.
                for (const auto& [key, value] : one.meta.entries()) {
                    const MetaValue* first = measurement.meta.find(key);
                    if (!first || *first != value) scan.meta.set(key, value);
                }
            }
            measurement.scans.push_back(std::move(scan));
        }
    }
    return measurement;
}

// The reader's failure as this format's: damage at the byte where the damaged structure starts.
ScanError failed(const hdf5::Failure& failure) {
    if (failure.io) return ScanError(*failure.io);
    if (failure.at) {
        const std::string suffix = " (byte " + std::to_string(*failure.at) + ")";
        std::string what = failure.text;
        if (what.ends_with(suffix)) what.resize(what.size() - suffix.size());
        return ScanError::at_byte(kFormat, *failure.at, std::move(what));
    }
    return fail(failure.text);
}

// Where the HDF5 signature is: at 0 or at a power of two from 512, as HDF5 looks for it.
std::expected<std::optional<std::uint64_t>, IoError> signature_at(ByteSource& source) {
    auto size = source.size();
    if (!size) return std::unexpected(size.error());
    for (std::uint64_t at = 0; at + kSignature.size() <= *size; at = at == 0 ? kFirstUserBlock : at * 2) {
        std::array<char, kSignature.size()> bytes{};
        auto got = read_at(source, at, bytes.data(), bytes.size());
        if (!got) return std::unexpected(got.error());
        if (*got == bytes.size() && std::string_view(bytes.data(), bytes.size()) == kSignature) return at;
    }
    return std::optional<std::uint64_t>();
}

}  // namespace

Claim claims_nexus(const Head& head) {
    for (std::uint64_t at = 0; at + kSignature.size() <= head.bytes.size(); at = at == 0 ? kFirstUserBlock : at * 2)
        if (head.bytes.substr(at, kSignature.size()) == kSignature) return Claim::yes;
    return head.named == kFormat ? Claim::by_name : Claim::no;
}

ScanResult read_nexus(ByteSource source) {
    auto at = signature_at(source);
    if (!at) return std::unexpected(ScanError(at.error()));
    if (!*at)
        return std::unexpected(
            ScanError::at_byte(kFormat, 0, "not an HDF5 file: no HDF5 signature at byte 0 or at a power of two from 512"));
    auto size = source.size();
    if (!size) return std::unexpected(ScanError(size.error()));
    auto file = h5::NexusFile::open(source);
    if (!file) return std::unexpected(failed(file.error()));
    auto result = NexusReader(*file, *size).read();
    // What the damage hid may have been a text or an object the reading then did without: the
    // file is refused.
    if (file->damage()) return std::unexpected(failed(*file->damage()));
    return result;
}

}  // namespace difrak::scans
