#pragma once
// difrak_scans' reading as it comes out: a Measurement of Scans with their metadata, and the
// formats read. Needs only the standard library (C++23).
//
// What difrak_scans reads from a file: a measurement of one or more scans. Each scan has its
// positions, intensities, optional uncertainties, the axis it was scanned on with its unit, and
// the metadata the file states for it. Metadata hold what a file says, never a guess.
//
// Common metadata keys (units fixed; a reader sets a key only when the file carries the value):
//   wavelength, wavelength_ka2, wavelength_kb (Å), ka2_ka1_ratio, anode ("Cu"),
//   sample, operator, comment, instrument (text), started (ISO 8601 text),
//   time_per_step (s, per scan: the time each point was counted; for a line detector its
//   channels' times together), time_per_step_nominal (s, the time per step as set, where the
//   file gives both), y_unit ("counts" or "cps", per scan), temperature (K, per scan),
//   voltage_kv, current_ma; and, set by read_measurement, axis_label (the file's word for the
//   axis), scan_mode (a coupled scan's mode: "2Theta-Omega", "Gonio"...), unit_label (a unit
//   word the vocabulary does not hold).
// Anything else keeps the name the format gives it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <difrak/key_index.hpp>

namespace difrak::scans {

// The formats read, in the order of the table of formats (formats() in <difrak/scans.hpp>), which
// is the order detection asks them in.
enum class Format {
    stoe_raw, bruker_raw, philips_rd, brml, rasx, nexus, xrdml, ras, rigaku_dat, philips_udf, uxd,
    cpi, gsas, pdcif, jade_mdi, chi, dbws, xfit_xdd, fullprof, csv, xye, xy,
};
// The format's name as users write it (from the table of formats).
std::string_view format_name(Format format);
// The format named `name` exactly, or nothing.
std::optional<Format> format_from_name(std::string_view name);

// One metadata value: a flag, an integer, a number, a text or a list of numbers.
using MetaValue = std::variant<bool, std::int64_t, double, std::string, std::vector<double>>;

// Metadata in the order a reader states them. Setting a key again replaces its value where it
// stands.
class Meta {
public:
    using Entry = std::pair<std::string, MetaValue>;

    void set(std::string key, MetaValue value);
    const MetaValue* find(std::string_view key) const;
    const std::vector<Entry>& entries() const { return entries_; }
    // The entries, moved out; the metadata are empty afterwards.
    std::vector<Entry> take();
    bool empty() const { return entries_.empty(); }

private:
    std::vector<Entry> entries_;
    // Entries found by key once there are more than a few: a walk over a handful is cheaper,
    // but a header of thousands of keys must not cost a walk per key.
    static constexpr std::size_t kWalked = 16;
    KeyIndex index_;  // of every entry, or of none while they are kWalked or fewer
};

struct Scan {
    std::vector<double> x;                 // positions on `axis`, in the file's order
    std::vector<double> y;                 // one intensity per position
    std::optional<std::vector<double>> e;  // uncertainties, as long as x, when the file has them
    // A reader gives the file's words ("TwoThetaOmega", "2-Theta Angle (Degrees)"); what
    // read_measurement returns is settled to the vocabulary of formats/kit/axis_vocabulary.hpp:
    std::optional<std::string> axis;       // "2theta", "omega", "phi", "q", "tof"...
    std::optional<std::string> unit;       // "deg", "1/A", "1/nm", "us"...
    Meta meta;
};

struct Measurement {
    Format format = Format::xy;
    Meta meta;                // what holds for the whole file
    std::vector<Scan> scans;  // at least one after a successful read
};

}  // namespace difrak::scans
