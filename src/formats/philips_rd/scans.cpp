// Philips / PANalytical RD and SD (PC-APD raw scans): one scan of counts on 2θ, little-endian:
//
//   0    "V3RD" or "V5RD": the version, then the file's kind (DI peak lists, BK backgrounds and
//        2D second derivatives carry the same header, but no scan)
//   84   diffractometer type, 85 anode, 86 focus: one-byte codes
//   94   Kα1, Kα2 (Å) and the Kα2/Kα1 ratio, f64
//   126  1 for a continuous scan, 0 for one by steps
//   138  file name (8 bytes), 146 sample identification (20 bytes)
//   214  step, start and end of 2θ (deg), f64
//   368  V5: the anode again
//   250 (V3) or 810 (V5): one u16 p per point, for the count p²/100
//
//   step 0.02, start 5, end 150 -> 7251 points; p 124 -> 153.76
//
// Where the readers of this layout part, this one reads:
// - the count as p²/100, unrounded: p is ten times the square root of the count, which keeps
//   counts up to 42 million in 16 bits. One reader floors it (153.76 -> 153), one squares a
//   tenth of p (the same value), one keeps p;
// - the points as (end - start) / step + 1 rounded, where a truncated quotient (875.9999)
//   would lose the last point; x = start + i·step as the header states, for step and
//   continuous scans alike (step_mode says which);
// - V5's counts from byte 810, with two of the readers (a third starts at 806);
// - the anode code as a name only for 0 (Cu) and 1 (Mo), where the readers' tables agree (2 is
//   Fe in two of them, Co in the third); the code itself is kept as anode_code.
// Some writers store float values in the header doubles (4.980000019073486): such a double is
// read as the decimal the float stands for (4.98).
//
// An input that ends inside the counts keeps the points present, saying "status" "truncated" and
// "points_expected"; one that ends in the header, or a range of no whole scan, fails.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_cursor.hpp"
#include "base/evenly_spaced.hpp"
#include "base/little_endian.hpp"
#include "base/text.hpp"
#include "formats/kit/header_fields.hpp"
#include "formats/kit/input_failure.hpp"
#include "formats/kit/meta_setters.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

constexpr Format kFormat = Format::philips_rd;
constexpr std::size_t kV3CountsAt = 250;
constexpr std::size_t kV5CountsAt = 810;
constexpr std::size_t kRangeAt = 214;
constexpr std::size_t kV5AnodeAt = 368;
constexpr std::size_t kPieceBytes = 64 * 1024;
// More points than any scan holds: a header that gives more is damaged.
constexpr double kMaxPoints = 1e9;

constexpr std::array<std::string_view, 6> kDiffractometers = {
    "PW1800", "PW1710 based system", "PW1840", "PW3710 based system", "Undefined", "X'Pert MPD"};
constexpr std::array<std::string_view, 4> kFocus = {"BF", "NF", "FF", "LFF"};

// The kinds of file that share the header but hold no scan.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kNoScan = {{
    {"DI", "a peak list"}, {"BK", "a background"}, {"2D", "a second derivative"}}};

// A header double; one that holds a float exactly is the decimal the float stands for.
double header_double(const char* p) {
    const double value = load_f64(p);
    const auto narrow = static_cast<float>(value);
    if (std::isfinite(value) && static_cast<double>(narrow) == value) return widen_shortest(narrow);
    return value;
}

}  // namespace

ScanResult read_philips_rd(ByteSource source) {
    ByteCursor in(source);
    auto first = in.take(4);
    if (!first) return std::unexpected(input_failure(kFormat, first.error(), Where::at_byte(0)));
    const std::string_view magic(first->data(), first->size());
    const std::string_view version = magic.substr(0, 2);
    const std::string_view kind = magic.size() < 4 ? std::string_view() : magic.substr(2, 2);
    for (const auto& [code, what] : kNoScan) {
        if ((version == "V3" || version == "V5" || version == "D3") && kind == code)
            return std::unexpected(ScanError::at_byte(
                kFormat, 2, "the file holds " + std::string(what) + " (" + std::string(code) + "), not a scan"));
    }
    if (version == "D3" && kind == "RD")
        return std::unexpected(ScanError::at_byte(kFormat, 0, "version D3 (angles packed in 16 bits) is not read"));
    if ((version != "V3" && version != "V5") || kind != "RD")
        return std::unexpected(ScanError::at_byte(kFormat, 0, "not a Philips RD file: it does not start with V3RD or V5RD"));

    const bool v5 = version == "V5";
    const std::size_t counts_at = v5 ? kV5CountsAt : kV3CountsAt;
    auto rest = in.take(counts_at - 4);
    if (!rest) return std::unexpected(input_failure(kFormat, rest.error(), Where::at_byte(in.position())));
    if (rest->size() < counts_at - 4)
        return std::unexpected(ScanError::at_byte(
            kFormat, in.position(), "the input ends in the " + std::to_string(counts_at) + "-byte header"));
    std::string header(magic);
    header.append(rest->data(), rest->size());
    const char* h = header.data();

    Measurement measurement;
    measurement.format = kFormat;
    Meta& file = measurement.meta;
    file.set("version", std::string(magic));
    const auto diffractometer = static_cast<unsigned char>(h[84]);
    if (diffractometer < kDiffractometers.size())
        file.set("instrument", std::string(kDiffractometers[diffractometer]));
    const auto anode = static_cast<unsigned char>(h[v5 ? kV5AnodeAt : 85]);
    file.set("anode_code", static_cast<std::int64_t>(anode));
    if (anode <= 1) file.set("anode", std::string(anode == 0 ? "Cu" : "Mo"));
    const auto focus = static_cast<unsigned char>(h[86]);
    if (focus < kFocus.size()) file.set("focus", std::string(kFocus[focus]));
    // A writer that leaves them out stores zeros, or bytes that are no wavelength.
    const double alpha1 = header_double(h + 94), alpha2 = header_double(h + 102);
    const double ratio = header_double(h + 110);
    if (alpha1 > 0.01 && alpha1 < 100) file.set("wavelength", alpha1);
    if (alpha2 > 0.01 && alpha2 < 100) file.set("wavelength_ka2", alpha2);
    if (ratio > 0.001 && ratio <= 1) file.set("ka2_ka1_ratio", ratio);
    set_text(file, "file_name", field_text(std::span(h + 138, 8)));
    set_text(file, "sample", field_text(std::span(h + 146, 20)));

    const double step = header_double(h + kRangeAt);
    const double start = header_double(h + kRangeAt + 8);
    const double end = header_double(h + kRangeAt + 16);
    const double steps = (end - start) / step;
    if (!std::isfinite(start) || !(step > 0) || !(steps > -0.5) || !(steps < kMaxPoints))
        return std::unexpected(ScanError::at_byte(
            kFormat, kRangeAt,
            "the range from " + shortest_text(start) + " to " + shortest_text(end) + " in steps of " +
                shortest_text(step) + " is no scan"));
    const auto points = static_cast<std::size_t>(std::llround(steps)) + 1;

    Scan scan;
    scan.axis = "2Theta";
    scan.unit = "deg";
    scan.meta.set("step_mode", std::string(h[126] != 0 ? "continuous" : "step"));

    // The counts, in pieces that stay in the cache; no more room than the input can fill.
    if (const auto left = in.remaining()) scan.y.reserve(std::min<std::uint64_t>(points, *left / 2));
    while (scan.y.size() < points) {
        const std::size_t wanted = std::min<std::size_t>(points - scan.y.size(), kPieceBytes / 2);
        auto bytes = in.take(wanted * 2);
        if (!bytes) return std::unexpected(input_failure(kFormat, bytes.error(), Where::at_byte(in.position())));
        const std::size_t whole = bytes->size() / 2;
        for (std::size_t i = 0; i < whole; ++i) {
            const double p = load_u16(bytes->data() + 2 * i);
            scan.y.push_back(p * p / 100);  // exact where the count is whole
        }
        if (whole < wanted) break;
    }
    if (scan.y.size() < points) {
        if (scan.y.empty())
            return std::unexpected(ScanError::at_byte(kFormat, counts_at, "the input ends before the first count"));
        scan.meta.set("status", std::string("truncated"));
        scan.meta.set("points_expected", static_cast<std::int64_t>(points));
        file.set("truncated", true);
    } else {
        std::optional<std::uint64_t> after = in.remaining();
        if (!after) {
            auto skipped = in.skip(UINT64_MAX);
            if (!skipped) return std::unexpected(input_failure(kFormat, skipped.error(), Where::at_byte(in.position())));
            after = *skipped;
        }
        if (*after > 0) file.set("trailing_bytes", static_cast<std::int64_t>(*after));
    }
    scan.x = evenly_spaced(start, step, scan.y.size());
    measurement.scans.push_back(std::move(scan));
    return measurement;
}

// "V3RD", "V5RD", and the other kinds and versions of the same header, which the reader names
// when it refuses them; a file named .rd or .sd that is none of them is refused by this reader.
Claim claims_philips_rd(const Head& head) {
    const std::string_view b = head.bytes;
    const std::string_view version = b.substr(0, 2), kind = b.size() < 4 ? std::string_view() : b.substr(2, 2);
    const bool known_version = version == "V3" || version == "V5" || version == "D3";
    const bool known_kind = kind == "RD" || kind == "DI" || kind == "BK" || kind == "2D";
    if (known_version && known_kind) return Claim::yes;
    return head.named == kFormat ? Claim::by_name : Claim::no;
}

}  // namespace difrak::scans
