// Bruker RAW files read from their headers: every range of versions 1 to 4, with its metadata.
//
// All numbers are little-endian. Offsets below are from the start of the record named.
//   Version 1 "RAW ": no file header. Ranges of a 152-byte header (steps u32 +0, time per step
//     f32 +4, step f32 +8, scan mode u32 +12, start 2θ f32 +20, θ/χ/φ starts f32 +24/+28/+32
//     with -1e6 for unknown, sample 32 bytes +36, Kα1/Kα2 f32 +68/+72, "another range follows"
//     u32 +148), then one f32 per step. Later ranges may repeat "RAW " before their header.
//   Version 2 "RAW2": 256-byte file header (range count u16 4, sample 32 bytes 8, comment 40,
//     date and time 168, anode 188, Kα1/Kα2/ratio f32 190/194/198, Kβ f32 206). Each range:
//     header length u16 +0 (itself included), steps u16 +2, time per step f32 +8, step f32 +12,
//     start f32 +16, temperature u16 +46; data after the header.
//   Version 3 "RAW1.01": 712-byte file header (status u32 8, range count u32 12, date 16, time
//     26, user 36, site 108, sample 326, comment 386, anode 608, α average/α1/α2/β/α2:α1 f64
//     616..648). Ranges of a 304-byte header (length u32 +0, steps u32 +4, θ/2θ/χ/φ/x/y/z starts
//     f64 +8..+56, scan mode u32 +168, step f64 +176, time per step f32 +192, scan type u32 +196,
//     temperature f32 +212, kV/mA u32 +224/+228, used λ f64 +240, datum size u32 +252,
//     supplementary headers' size u32 +256), the supplementary headers, then the data.
//   Version 4 "RAW4.00": 61-byte file header (date 12, time 24), then segments (type u32, length
//     u32 counting these 8 bytes): type 10 a variable (name 24 bytes +12, value +36), type 30
//     the tube (α average/α1/α2/β/ratio f64 +72..+104, anode +116). A range starts with type 0
//     or 160: a 160-byte header (scan type text +32, start f64 +72, step f64 +80, steps u32 +88,
//     time per step f32 +92, kV/mA f32 +100/+104, used λ f64 +112, datum size u32 +136, extra
//     headers' size u32 +140), the extra headers (type 50 names a drive and its start f64 +56),
//     then the data. Ranges follow one another to the end of the input.
// A datum is an f32 intensity followed by (datum size - 4) bytes of other per-step values.
// x[i] = start + step * i on the scanned axis, in degrees.
//
//   "RAW1.01" ... range: steps 3 at +4, 2θ start 10.0 at +16, step 0.5 at +176, data 5 7 9
//     -> one scan on 2Theta: x = 10, 10.5, 11 and y = 5, 7, 9
//
// An input that ends inside the data of a range keeps the points present: the scan's metadata
// say "status" "truncated" and "points_expected"; the measurement's say "truncated" true (and
// "ranges_expected" where the file header counts them). A header whose sizes run past the end of
// the input, or whose fields cannot hold together, fails with the range and the field named.
// An input that starts with "RAW" but no known version is handed to difrak's byte search
// (meta "decoded_by" "search").

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/byte_cursor.hpp"
#include "base/evenly_spaced.hpp"
#include "base/huge_pages.hpp"
#include "base/line_windows.hpp"
#include "base/little_endian.hpp"
#include "formats/kit/header_fields.hpp"
#include "formats/bruker_raw/pattern.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

constexpr Format kFormat = Format::bruker_raw;
// Intensities are read in pieces of about this many bytes, so that each piece stays in the cache
// between its read and its conversion.
constexpr std::size_t kPieceBytes = 64 * 1024;
// Ranges of at least this many points fill x on a thread of its own.
constexpr std::uint64_t kParallelPoints = std::uint64_t{1} << 20;
constexpr double kUnknownV1 = -1e6;     // version 1 and 2 headers: "not known"
constexpr double kUnknownV3 = 9999.0;   // version 3 headers write it for drives they lack

template <typename T>
using Expected = std::expected<T, ScanError>;

ScanError fail(const std::string& what) { return ScanError::format(kFormat, what); }

std::string range_name(std::size_t index) { return "range " + std::to_string(index + 1); }

std::string at_byte(std::uint64_t offset) { return "byte " + std::to_string(offset); }

// The first bytes of an input, printable: "RAW_1.06" or ".RAW\r05-" as C would write them.
std::string shown(std::span<const char> bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out + "\"";
}

Expected<std::span<const char>> take(ByteCursor& in, std::size_t n) {
    auto bytes = in.take(n);
    if (!bytes) return std::unexpected(ScanError(bytes.error()));
    return *bytes;
}

Expected<std::uint64_t> skip(ByteCursor& in, std::uint64_t n) {
    auto skipped = in.skip(n);
    if (!skipped) return std::unexpected(ScanError(skipped.error()));
    return *skipped;
}

// Fails, saying that `what` runs past the end, when `size` bytes from the position cannot be in
// the input.
Expected<void> fits(const ByteCursor& in, std::uint64_t size, const std::string& what) {
    if (const auto left = in.remaining(); left && size > *left) {
        return std::unexpected(fail(what + " runs past the end of the input (" +
                                    std::to_string(*left) + " bytes left)"));
    }
    return {};
}

std::uint16_t u16(std::span<const char> record, std::size_t at) { return load_u16(record.data() + at); }
std::uint32_t u32(std::span<const char> record, std::size_t at) { return load_u32(record.data() + at); }
double f64(std::span<const char> record, std::size_t at) { return load_f64(record.data() + at); }
float f32(std::span<const char> record, std::size_t at) { return load_f32(record.data() + at); }
std::string text(std::span<const char> record, std::size_t at, std::size_t length) {
    return header_text(record.subspan(at, length));
}

void set_text(Meta& meta, const char* key, std::string value) {
    if (!value.empty()) meta.set(key, std::move(value));
}

// A number the header states, or nothing when it holds a marker for "not known".
void set_number(Meta& meta, const char* key, double value, double unknown) {
    if (std::isfinite(value) && value != unknown) meta.set(key, value);
}

// Wavelengths and the like: positive numbers only; 0 stands for "none".
void set_positive(Meta& meta, const char* key, double value) {
    if (std::isfinite(value) && value > 0) meta.set(key, value);
}

// Reads the intensities of up to `steps` data of `datum` bytes each: the f32 at the start of
// each datum. Stops where the input ends; a datum cut short is no point.
Expected<void> read_intensities(ByteCursor& in, std::uint64_t steps, std::uint64_t datum,
                                std::vector<double>& y) {
    std::uint64_t room = steps;
    if (const auto left = in.remaining()) room = std::min(room, *left / datum);
    y.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(room, std::uint64_t{1} << 26)));
    advise_huge_pages(y.data(), y.capacity() * sizeof(double));
    if (datum > kPieceBytes) {
        // A huge datum: its intensity, then the rest of it skipped.
        while (y.size() < steps) {
            auto bytes = take(in, 4);
            if (!bytes) return std::unexpected(bytes.error());
            if (bytes->size() < 4) return {};
            const float value = load_f32(bytes->data());
            auto skipped = skip(in, datum - 4);
            if (!skipped) return std::unexpected(skipped.error());
            if (*skipped < datum - 4) return {};
            y.push_back(static_cast<double>(value));
        }
        return {};
    }
    const std::uint64_t per_piece = std::max<std::uint64_t>(1, kPieceBytes / datum);
    while (y.size() < steps) {
        const std::uint64_t wanted = std::min<std::uint64_t>(steps - y.size(), per_piece);
        auto bytes = take(in, static_cast<std::size_t>(wanted * datum));
        if (!bytes) return std::unexpected(bytes.error());
        const std::size_t whole = static_cast<std::size_t>(bytes->size() / datum);
        // Appended, not resized and then overwritten: zeroing fresh pages first costs as much
        // again as the conversion.
        const char* p = bytes->data();
        if (datum == 4) {
            for (std::size_t i = 0; i < whole; ++i) y.push_back(static_cast<double>(load_f32(p + 4 * i)));
        } else {
            for (std::size_t i = 0; i < whole; ++i)
                y.push_back(static_cast<double>(load_f32(p + static_cast<std::size_t>(datum) * i)));
        }
        if (whole < wanted) return {};
    }
    return {};
}

// What walking the ranges of a file collects.
class Walk {
public:
    explicit Walk(ByteCursor& in) : in_(in) { measurement_.format = kFormat; }

    Measurement& measurement() { return measurement_; }
    ByteCursor& in() { return in_; }
    std::size_t ranges() const { return measurement_.scans.size(); }

    // Reads the data of a range whose header is read, and keeps it as a scan. False when the
    // input ended before the last of its points.
    Expected<bool> add_range(Scan scan, double start, double step, std::uint64_t steps,
                             std::uint64_t datum) {
        const std::size_t index = ranges();
        if (!std::isfinite(start) || !std::isfinite(step)) {
            return std::unexpected(fail(range_name(index) + ": its start " + number(start) +
                                        " or step " + number(step) + " is not a number"));
        }
        const std::uint64_t data_at = in_.position();
        // A long range whose points the input can hold: x is filled on a second thread while
        // the intensities are read, each of the two a write of its own fresh block.
        const auto left = in_.remaining();
        const std::uint64_t room = left ? std::min(steps, *left / datum) : 0;
        bool x_filled = false;
        if (room >= kParallelPoints) {
            Expected<void> read;
            run_on_threads(2, [&](std::size_t job) {
                if (job == 0) {
                    read = read_intensities(in_, steps, datum, scan.y);
                    return;
                }
                try {
                    scan.x = evenly_spaced(start, step, static_cast<std::size_t>(room));
                    x_filled = true;
                } catch (...) {
                    scan.x = {};  // left to be filled below
                }
            });
            if (!read) return std::unexpected(read.error());
        } else if (auto read = read_intensities(in_, steps, datum, scan.y); !read) {
            return std::unexpected(read.error());
        }
        const std::uint64_t present = scan.y.size();
        if (present < steps) {
            measurement_.meta.set("truncated", true);
            if (present == 0) {
                // No point of this range is in the input: it is not returned.
                if (index == 0) {
                    return std::unexpected(fail(range_name(index) + ": the input ends before its first point (" +
                                                at_byte(data_at) + ")"));
                }
                return false;
            }
            scan.meta.set("status", std::string("truncated"));
            scan.meta.set("points_expected", static_cast<std::int64_t>(steps));
        }
        if (x_filled && scan.x.size() >= scan.y.size()) scan.x.resize(scan.y.size());
        else scan.x = evenly_spaced(start, step, scan.y.size());
        if (!scan.unit) scan.unit = "deg";
        measurement_.scans.push_back(std::move(scan));
        return present == steps;
    }

    // The input ended inside the header of the range after the last one read.
    Expected<void> header_cut(std::uint64_t header_at, const char* header) {
        if (ranges() == 0) {
            return std::unexpected(fail(range_name(0) + ": the input ends in its " + header + " (" +
                                        at_byte(header_at) + " to " + at_byte(in_.position()) + ")"));
        }
        measurement_.meta.set("truncated", true);
        return {};
    }

    // Bytes left after the last range: counted in the metadata, not read.
    Expected<void> finish() {
        auto rest = skip(in_, UINT64_MAX);
        if (!rest) return std::unexpected(rest.error());
        if (*rest > 0) measurement_.meta.set("trailing_bytes", static_cast<std::int64_t>(*rest));
        return {};
    }

    static std::string number(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }

private:
    ByteCursor& in_;
    Measurement measurement_;
};

Expected<std::span<const char>> file_header(ByteCursor& in, std::size_t size, std::size_t read) {
    auto bytes = take(in, size - read);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() < size - read) {
        return std::unexpected(fail("the input ends in the " + std::to_string(size) +
                                    "-byte file header (" + at_byte(in.position()) + ")"));
    }
    return *bytes;
}

// ---- version 1 -------------------------------------------------------------------------------

constexpr std::size_t kV1RangeHeader = 152;

Expected<Measurement> read_version1(ByteCursor& in) {
    Walk walk(in);
    walk.measurement().meta.set("version", std::int64_t{1});
    std::array<char, kV1RangeHeader> header;
    for (;;) {
        const std::uint64_t header_at = in.position();
        // Later ranges may repeat the signature before their header.
        auto first = take(in, 4);
        if (!first) return std::unexpected(first.error());
        std::size_t filled = first->size();
        std::memcpy(header.data(), first->data(), filled);
        if (walk.ranges() > 0 && filled == 0) {
            walk.measurement().meta.set("truncated", true);  // announced, and not there
            break;
        }
        if (walk.ranges() > 0 && filled == 4 && std::memcmp(header.data(), "RAW ", 4) == 0) filled = 0;
        auto rest = take(in, kV1RangeHeader - filled);
        if (!rest) return std::unexpected(rest.error());
        std::memcpy(header.data() + filled, rest->data(), rest->size());
        if (filled + rest->size() < kV1RangeHeader) {
            if (auto cut = walk.header_cut(header_at, "152-byte header"); !cut)
                return std::unexpected(cut.error());
            break;
        }
        const std::span<const char> h(header);
        Scan scan;
        scan.axis = "2Theta";
        Meta& meta = scan.meta;
        meta.set("time_per_step", widen_shortest(f32(h, 4)));
        meta.set("scan_mode", static_cast<std::int64_t>(u32(h, 12)));
        for (const auto& [key, at] : {std::pair<const char*, std::size_t>{"start_theta", 24},
                                      {"start_chi", 28}, {"start_phi", 32}})
            set_number(meta, key, widen_shortest(f32(h, at)), kUnknownV1);
        set_text(meta, "sample", text(h, 36, 32));
        set_positive(meta, "wavelength", widen_shortest(f32(h, 68)));
        set_positive(meta, "wavelength_ka2", widen_shortest(f32(h, 72)));
        if (walk.ranges() == 0) {
            // The file's own values are those of its first range.
            for (const char* key : {"sample", "wavelength", "wavelength_ka2"}) {
                if (const MetaValue* value = meta.find(key)) walk.measurement().meta.set(key, *value);
            }
        }
        const std::uint32_t follows = u32(h, 148);
        auto complete = walk.add_range(std::move(scan), widen_shortest(f32(h, 20)),
                                       widen_shortest(f32(h, 8)), u32(h, 0), 4);
        if (!complete) return std::unexpected(complete.error());
        if (!*complete || follows == 0) break;
    }
    if (auto done = walk.finish(); !done) return std::unexpected(done.error());
    return std::move(walk.measurement());
}

// ---- version 2 -------------------------------------------------------------------------------

constexpr std::size_t kV2FileHeader = 256;
constexpr std::size_t kV2RangeFields = 48;

// "19-12-1997" and "21:57": day, month, year; hours and minutes, seconds where written.
void set_started_v2(Meta& meta, std::string_view date, std::string_view time) {
    if (date.size() != 10 || date[2] != '-' || date[5] != '-') return;
    const auto day = digits_value(date.substr(0, 2));
    const auto month = digits_value(date.substr(3, 2));
    const auto year = digits_value(date.substr(6, 4));
    if (!day || !month || !year || time.size() < 5 || time[2] != ':') return;
    const auto hour = digits_value(time.substr(0, 2));
    const auto minute = digits_value(time.substr(3, 2));
    std::optional<int> second = -1;
    if (time.size() >= 8 && time[5] == ':') second = digits_value(time.substr(6, 2));
    if (!hour || !minute || !second) return;
    if (auto iso = iso_date_time(*year, *month, *day, *hour, *minute, *second))
        meta.set("started", std::move(*iso));
}

Expected<Measurement> read_version2(ByteCursor& in) {
    auto head = file_header(in, kV2FileHeader, 4);
    if (!head) return std::unexpected(head.error());
    // Offsets below count from the file's start; the bytes taken start at 4.
    const std::span<const char> h = *head;
    auto at = [](std::size_t offset) { return offset - 4; };
    Walk walk(in);
    Meta& file = walk.measurement().meta;
    file.set("version", std::int64_t{2});
    const std::uint16_t range_count = u16(h, at(4));
    set_text(file, "sample", text(h, at(8), 32));
    set_text(file, "comment", text(h, at(40), 128));
    const std::string date = text(h, at(168), 10);
    const std::string time = text(h, at(178), 10);
    set_started_v2(file, date, time);
    set_text(file, "date", date);
    set_text(file, "time", time);
    set_text(file, "anode", text(h, at(188), 2));
    set_positive(file, "wavelength", widen_shortest(f32(h, at(190))));
    set_positive(file, "wavelength_ka2", widen_shortest(f32(h, at(194))));
    set_number(file, "ka2_ka1_ratio", widen_shortest(f32(h, at(198))), kUnknownV1);
    set_positive(file, "wavelength_kb", widen_shortest(f32(h, at(206))));

    for (std::size_t index = 0; index < range_count; ++index) {
        const std::uint64_t header_at = in.position();
        auto fields = take(in, kV2RangeFields);
        if (!fields) return std::unexpected(fields.error());
        if (fields->size() < kV2RangeFields) {
            if (auto cut = walk.header_cut(header_at, "header"); !cut) return std::unexpected(cut.error());
            break;
        }
        const std::span<const char> r = *fields;
        const std::uint16_t header_length = u16(r, 0);
        if (header_length < kV2RangeFields) {
            return std::unexpected(fail(range_name(index) + ": header length " +
                                        std::to_string(header_length) + " at " + at_byte(header_at) +
                                        " is shorter than the 48 bytes of its fields"));
        }
        Scan scan;
        scan.axis = "2Theta";
        scan.meta.set("time_per_step", widen_shortest(f32(r, 8)));
        const std::uint16_t temperature = u16(r, 46);
        if (temperature != 0 && temperature != 0xFFFF)
            scan.meta.set("temperature", static_cast<double>(temperature));
        const std::uint16_t steps = u16(r, 2);
        const double step = widen_shortest(f32(r, 12));
        const double start = widen_shortest(f32(r, 16));
        const std::uint64_t rest = header_length - kV2RangeFields;
        if (auto ok = fits(in, rest, range_name(index) + ": header length " +
                                         std::to_string(header_length) + " (" + at_byte(header_at) + ")");
            !ok)
            return std::unexpected(ok.error());
        auto skipped = skip(in, rest);
        if (!skipped) return std::unexpected(skipped.error());
        if (*skipped < rest) {
            if (auto cut = walk.header_cut(header_at, "header"); !cut) return std::unexpected(cut.error());
            break;
        }
        auto complete = walk.add_range(std::move(scan), start, step, steps, 4);
        if (!complete) return std::unexpected(complete.error());
        if (!*complete) break;
    }
    if (walk.ranges() < range_count) file.set("ranges_expected", static_cast<std::int64_t>(range_count));
    if (walk.ranges() == 0) return std::unexpected(fail("the file header counts no range"));
    if (auto done = walk.finish(); !done) return std::unexpected(done.error());
    return std::move(walk.measurement());
}

// ---- version 3 -------------------------------------------------------------------------------

constexpr std::size_t kV3FileHeader = 712;
constexpr std::size_t kV3RangeHeader = 304;

void set_started_us(Meta& meta, std::string_view date, std::string_view time) {
    if (auto iso = iso_of_us_date_time(date, time)) meta.set("started", std::move(*iso));
}

std::string v3_status(std::uint32_t code) {
    switch (code) {
        case 0: return "unmeasured";
        case 1: return "done";
        case 2: return "active";
        case 3: return "aborted";
        case 4: return "interrupted";
        case 10: return "simulated";
        default: return "code " + std::to_string(code);
    }
}

struct ScanKind {
    const char* name;       // as the header's scan type says
    const char* axis;       // nullptr: not one of the drives
    std::size_t start_at;   // the start of the scanned drive in the range header
};

ScanKind v3_scan_kind(std::uint32_t code) {
    switch (code) {
        case 0: return {"locked coupled", "2Theta", 16};
        case 1: return {"unlocked coupled", "2Theta", 16};
        case 2: return {"detector scan", "2Theta", 16};
        case 3: return {"rocking curve", "Theta", 8};
        case 4: return {"chi scan", "Chi", 24};
        case 5: return {"phi scan", "Phi", 32};
        case 6: return {"x scan", "X", 40};
        case 7: return {"y scan", "Y", 48};
        case 8: return {"z scan", "Z", 56};
        case 9: return {"aux1 scan", "Aux1", 144};
        case 10: return {"aux2 scan", "Aux2", 152};
        case 11: return {"aux3 scan", "Aux3", 160};
        case 12: return {"psi scan", nullptr, 16};
        case 13: return {"hkl scan", nullptr, 16};
        case 14: return {"reciprocal space scan", nullptr, 16};
        case 20: return {"unlocked coupled HR XRD", "2Theta", 16};
        case 129: return {"PSD fixed scan", "2Theta", 16};
        case 130: return {"PSD fast scan", "2Theta", 16};
        default: return {nullptr, nullptr, 16};
    }
}

Expected<Measurement> read_version3(ByteCursor& in) {
    auto head = file_header(in, kV3FileHeader, 8);
    if (!head) return std::unexpected(head.error());
    const std::span<const char> h = *head;
    auto at = [](std::size_t offset) { return offset - 8; };
    Walk walk(in);
    Meta& file = walk.measurement().meta;
    file.set("version", std::int64_t{3});
    const std::uint32_t status = u32(h, at(8));
    file.set("status", v3_status(status));
    const std::uint32_t range_count = u32(h, at(12));
    const std::string date = text(h, at(16), 10);
    const std::string time = text(h, at(26), 10);
    set_started_us(file, date, time);
    set_text(file, "date", date);
    set_text(file, "time", time);
    set_text(file, "operator", text(h, at(36), 72));
    set_text(file, "site", text(h, at(108), 218));
    set_text(file, "sample", text(h, at(326), 60));
    set_text(file, "comment", text(h, at(386), 160));
    set_text(file, "anode", text(h, at(608), 4));
    // Wavelengths are in Å unless the unit field says nm.
    const double unit = text(h, at(656), 4) == "nm" ? 10.0 : 1.0;
    set_positive(file, "wavelength", f64(h, at(624)) * unit);
    set_positive(file, "wavelength_ka2", f64(h, at(632)) * unit);
    set_positive(file, "wavelength_kb", f64(h, at(640)) * unit);
    set_number(file, "ka2_ka1_ratio", f64(h, at(648)), kUnknownV3);
    set_positive(file, "wavelength_average", f64(h, at(616)) * unit);
    const float radius = f32(h, at(564));
    if (radius != static_cast<float>(kUnknownV3)) set_positive(file, "goniometer_radius", widen_shortest(radius));
    set_positive(file, "measurement_time", widen_shortest(f32(h, at(664))));

    for (std::size_t index = 0; index < range_count; ++index) {
        const std::uint64_t header_at = in.position();
        auto fields = take(in, kV3RangeHeader);
        if (!fields) return std::unexpected(fields.error());
        if (fields->size() < kV3RangeHeader) {
            if (auto cut = walk.header_cut(header_at, "304-byte header"); !cut)
                return std::unexpected(cut.error());
            break;
        }
        const std::span<const char> r = *fields;
        const std::string name = range_name(index);
        const std::uint32_t header_length = u32(r, 0);
        if (header_length < kV3RangeHeader) {
            return std::unexpected(fail(name + ": header length " + std::to_string(header_length) +
                                        " at " + at_byte(header_at) + " is shorter than 304 bytes"));
        }
        std::uint32_t datum = u32(r, 252);
        if (datum == 0) datum = 4;  // not filled in: one f32 per step
        if (datum < 4) {
            return std::unexpected(fail(name + ": datum size " + std::to_string(datum) + " at " +
                                        at_byte(header_at + 252) + " is smaller than its 4-byte intensity"));
        }
        const std::uint32_t steps = u32(r, 4);
        const std::uint32_t type = u32(r, 196);
        const ScanKind kind = v3_scan_kind(type);
        Scan scan;
        if (kind.axis) scan.axis = kind.axis;
        Meta& meta = scan.meta;
        if (kind.name) meta.set("scan_type", std::string(kind.name));
        else meta.set("scan_type", "code " + std::to_string(type));
        const std::uint32_t mode = u32(r, 168);
        meta.set("scan_mode", mode == 0 ? std::string("step") : mode == 1 ? std::string("continuous") : "code " + std::to_string(mode));
        meta.set("time_per_step", widen_shortest(f32(r, 192)));
        meta.set("voltage_kv", static_cast<double>(u32(r, 224)));
        meta.set("current_ma", static_cast<double>(u32(r, 228)));
        set_positive(meta, "temperature", widen_shortest(f32(r, 212)));
        set_positive(meta, "used_wavelength", f64(r, 240) * unit);
        const std::array<std::pair<const char*, std::size_t>, 7> drives = {
            {{"start_theta", 8}, {"start_2theta", 16}, {"start_chi", 24}, {"start_phi", 32},
             {"start_x", 40}, {"start_y", 48}, {"start_z", 56}}};
        for (const auto& [key, offset] : drives) set_number(meta, key, f64(r, offset), kUnknownV3);
        meta.set("datum_size", static_cast<std::int64_t>(datum));

        // The data start after the header's own length and the supplementary headers.
        const std::uint64_t supplementary = u32(r, 256);
        const std::uint64_t before_data = (header_length - kV3RangeHeader) + supplementary;
        if (auto ok = fits(in, before_data,
                           name + ": supplementary header size " + std::to_string(supplementary) +
                               " (" + at_byte(header_at + 256) + ")");
            !ok)
            return std::unexpected(ok.error());
        auto skipped = skip(in, before_data);
        if (!skipped) return std::unexpected(skipped.error());
        if (*skipped < before_data) {
            if (auto cut = walk.header_cut(header_at, "supplementary headers"); !cut)
                return std::unexpected(cut.error());
            break;
        }
        const bool last = index + 1 == range_count;
        if (last && (status == 2 || status == 3 || status == 4)) meta.set("status", v3_status(status));
        auto complete = walk.add_range(std::move(scan), f64(r, kind.start_at), f64(r, 176), steps, datum);
        if (!complete) return std::unexpected(complete.error());
        if (!*complete) break;
    }
    if (walk.ranges() < range_count) file.set("ranges_expected", static_cast<std::int64_t>(range_count));
    if (walk.ranges() == 0) return std::unexpected(fail("the file header counts no range"));
    if (auto done = walk.finish(); !done) return std::unexpected(done.error());
    return std::move(walk.measurement());
}

// ---- version 4 -------------------------------------------------------------------------------

constexpr std::size_t kV4FileHeader = 61;
constexpr std::size_t kV4RangeHeader = 160;
constexpr std::uint32_t kVariable = 10;
constexpr std::uint32_t kTube = 30;
constexpr std::uint32_t kDrive = 50;

bool starts_range(std::uint32_t type) { return type == 0 || type == 160; }

// A variable segment: its name and value under the common key where there is one.
void set_variable(Meta& meta, const std::string& name, std::string value) {
    if (value.empty() || name.empty()) return;
    if (name == "USER") meta.set("operator", std::move(value));
    else if (name == "SAMPLEID") meta.set("sample", std::move(value));
    else if (name == "COMMENT") meta.set("comment", std::move(value));
    else if (name == "SITE") meta.set("site", std::move(value));
    else meta.set(name, std::move(value));
}

// The axis of a range from its scan type and drives: coupled scans move 2θ; a scan named after
// one of its drives moves that drive.
std::optional<std::string> v4_axis(const std::string& scan_type, const std::vector<std::string>& drives) {
    if (scan_type.find("Coupled") != std::string::npos || scan_type == "Detector Scan") return "2Theta";
    if (scan_type == "Rocking Curve") return "Theta";
    for (const std::string& drive : drives) {
        if (drive == scan_type) return drive;
    }
    return std::nullopt;
}

// "start_" and the drive's name in lower case, spaces as underscores: "start_divergence_slit".
std::string drive_key(const std::string& drive) {
    std::string key = "start_";
    for (const char c : drive) {
        key += c == ' ' ? '_' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return key;
}

Expected<void> read_extra_headers(std::span<const char> extra, std::uint64_t extra_at,
                                  const std::string& name, Scan& scan, std::vector<std::string>& drives) {
    std::size_t at = 0;
    while (at < extra.size()) {
        const std::uint64_t where = extra_at + at;
        if (extra.size() - at < 8) {
            return std::unexpected(fail(name + ": " + std::to_string(extra.size() - at) +
                                        " bytes at " + at_byte(where) + " are too few for an extra header"));
        }
        const std::uint32_t type = u32(extra, at);
        const std::uint32_t length = u32(extra, at + 4);
        if (length < 8 || length > extra.size() - at) {
            return std::unexpected(fail(name + ": the extra header of type " + std::to_string(type) + " at " +
                                        at_byte(where) + " has length " + std::to_string(length) +
                                        ", outside 8 to the " + std::to_string(extra.size() - at) +
                                        " bytes left of the extra headers"));
        }
        if (type == kDrive && length >= 64) {
            const std::string drive = text(extra, at + 12, 24);
            if (!drive.empty()) {
                set_number(scan.meta, drive_key(drive).c_str(), f64(extra, at + 56), kUnknownV3);
                if (std::ranges::find(drives, drive) == drives.end()) drives.push_back(drive);
            }
        }
        at += length;
    }
    return {};
}

Expected<Measurement> read_version4(ByteCursor& in) {
    auto head = file_header(in, kV4FileHeader, 8);
    if (!head) return std::unexpected(head.error());
    const std::span<const char> h = *head;
    Walk walk(in);
    Meta& file = walk.measurement().meta;
    file.set("version", std::int64_t{4});
    const std::string date = text(h, 12 - 8, 12);
    const std::string time = text(h, 24 - 8, 10);
    set_started_us(file, date, time);
    set_text(file, "date", date);
    set_text(file, "time", time);

    // The segments before the first range.
    std::uint32_t type = 0;
    for (;;) {
        const std::uint64_t segment_at = in.position();
        auto word = take(in, 4);
        if (!word) return std::unexpected(word.error());
        if (word->size() < 4) {
            return std::unexpected(fail("the input ends at " + at_byte(in.position()) +
                                        " before a range starts"));
        }
        type = load_u32(word->data());
        if (starts_range(type)) break;
        auto length_bytes = take(in, 4);
        if (!length_bytes) return std::unexpected(length_bytes.error());
        if (length_bytes->size() < 4) {
            return std::unexpected(fail("the input ends in the segment at " + at_byte(segment_at)));
        }
        const std::uint32_t length = load_u32(length_bytes->data());
        const std::string segment = "the segment of type " + std::to_string(type) + " at " + at_byte(segment_at);
        const std::uint32_t smallest = type == kVariable ? 36 : type == kTube ? 120 : 8;
        if (length < smallest) {
            return std::unexpected(fail(segment + " has length " + std::to_string(length) +
                                        ", less than " + std::to_string(smallest)));
        }
        if (auto ok = fits(in, length - 8, segment + ": its length " + std::to_string(length)); !ok)
            return std::unexpected(ok.error());
        if (type == kVariable || type == kTube) {
            auto body = take(in, length - 8);
            if (!body) return std::unexpected(body.error());
            if (body->size() < length - 8)
                return std::unexpected(fail("the input ends in " + segment));
            // Offsets in the segment count from its start; the body starts at 8.
            const std::span<const char> s = *body;
            if (type == kVariable) {
                set_variable(file, text(s, 12 - 8, 24), text(s, 36 - 8, length - 36));
            } else {
                set_positive(file, "wavelength", f64(s, 80 - 8));
                set_positive(file, "wavelength_ka2", f64(s, 88 - 8));
                set_positive(file, "wavelength_kb", f64(s, 96 - 8));
                set_number(file, "ka2_ka1_ratio", f64(s, 104 - 8), kUnknownV3);
                set_positive(file, "wavelength_average", f64(s, 72 - 8));
                set_text(file, "anode", text(s, 116 - 8, 4));
            }
        } else {
            auto skipped = skip(in, length - 8);
            if (!skipped) return std::unexpected(skipped.error());
            if (*skipped < length - 8) return std::unexpected(fail("the input ends in " + segment));
        }
    }

    // The ranges, one after another to the end of the input.
    for (;;) {
        const std::size_t index = walk.ranges();
        const std::string name = range_name(index);
        const std::uint64_t header_at = in.position() - 4;
        auto fields = take(in, kV4RangeHeader - 4);
        if (!fields) return std::unexpected(fields.error());
        if (fields->size() < kV4RangeHeader - 4) {
            if (auto cut = walk.header_cut(header_at, "160-byte header"); !cut)
                return std::unexpected(cut.error());
            break;
        }
        // Offsets in the range header count from its start; the fields taken start at 4.
        const std::span<const char> r = *fields;
        auto at = [](std::size_t offset) { return offset - 4; };
        Scan scan;
        Meta& meta = scan.meta;
        const std::string scan_type = text(r, at(32), 24);
        set_text(meta, "scan_type", scan_type);
        const double start = f64(r, at(72));
        const double step = f64(r, at(80));
        const std::uint32_t steps = u32(r, at(88));
        meta.set("time_per_step", widen_shortest(f32(r, at(92))));
        meta.set("voltage_kv", widen_shortest(f32(r, at(100))));
        meta.set("current_ma", widen_shortest(f32(r, at(104))));
        set_positive(meta, "used_wavelength", f64(r, at(112)));
        const std::uint32_t datum = u32(r, at(136));
        const std::uint32_t extra_size = u32(r, at(140));
        if (datum < 4) {
            return std::unexpected(fail(name + ": datum size " + std::to_string(datum) + " at " +
                                        at_byte(header_at + 136) + " is smaller than its 4-byte intensity"));
        }
        meta.set("datum_size", static_cast<std::int64_t>(datum));
        if (auto ok = fits(in, extra_size, name + ": extra headers' size " + std::to_string(extra_size) +
                                               " (" + at_byte(header_at + 140) + ")");
            !ok)
            return std::unexpected(ok.error());
        const std::uint64_t extra_at = in.position();
        auto extra = take(in, extra_size);
        if (!extra) return std::unexpected(extra.error());
        if (extra->size() < extra_size) {
            if (auto cut = walk.header_cut(header_at, "extra headers"); !cut)
                return std::unexpected(cut.error());
            break;
        }
        std::vector<std::string> drives;
        if (auto ok = read_extra_headers(*extra, extra_at, name, scan, drives); !ok)
            return std::unexpected(ok.error());
        if (auto axis = v4_axis(scan_type, drives)) scan.axis = std::move(*axis);
        auto complete = walk.add_range(std::move(scan), start, step, steps, datum);
        if (!complete) return std::unexpected(complete.error());
        if (!*complete) break;

        // Another range, or the end.
        auto word = take(in, 4);
        if (!word) return std::unexpected(word.error());
        if (word->empty()) break;
        if (word->size() < 4 || !starts_range(load_u32(word->data()))) {
            auto rest = skip(in, UINT64_MAX);
            if (!rest) return std::unexpected(rest.error());
            file.set("trailing_bytes", static_cast<std::int64_t>(word->size() + *rest));
            break;
        }
    }
    return std::move(walk.measurement());
}

// ---- anything else that starts with "RAW" ------------------------------------------------------

ScanResult read_by_search(ByteSource source, std::span<const char> signature) {
    if (!source.remaining_memory()) {
        if (auto moved = source.seek(0); !moved) return std::unexpected(ScanError(moved.error()));
    }
    auto pattern = parse_bruker_raw(std::move(source));
    if (!pattern) {
        const ReadError& error = pattern.error();
        if (error.kind() == ReadError::Kind::Io && error.io().os_error() != 0)
            return std::unexpected(ScanError(error.io()));
        return std::unexpected(fail("unknown version " + shown(signature) +
                                    ", and the byte search found no scan: " + error.message()));
    }
    Measurement measurement;
    measurement.format = kFormat;
    measurement.meta.set("decoded_by", std::string("search"));
    measurement.meta.set("signature", shown(signature));
    Scan scan;
    scan.x = std::move(pattern->x);
    scan.y = std::move(pattern->y);
    measurement.scans.push_back(std::move(scan));
    return measurement;
}

}  // namespace

ScanResult read_bruker_raw(ByteSource source) {
    ByteCursor in(source);
    auto first = take(in, 4);
    if (!first) return std::unexpected(first.error());
    std::array<char, 8> signature{};
    std::memcpy(signature.data(), first->data(), first->size());
    std::size_t known = first->size();
    auto more = [&]() -> Expected<void> {
        auto next = take(in, 4);
        if (!next) return std::unexpected(next.error());
        std::memcpy(signature.data() + 4, next->data(), next->size());
        known += next->size();
        return {};
    };
    const std::string_view head(signature.data(), known);
    if (known == 0) return std::unexpected(fail("the input is empty"));
    if (head.substr(0, 3) != "RAW") {
        if (auto read = more(); !read) return std::unexpected(read.error());
        return std::unexpected(fail("not a Bruker RAW file: it starts with " +
                                    shown(std::span(signature.data(), known)) +
                                    ", not \"RAW\""));
    }
    const char version = signature[3];
    if (version == ' ') return read_version1(in);
    if (version == '2') return read_version2(in);
    if (auto read = more(); !read) return std::unexpected(read.error());
    const std::string_view eight(signature.data(), known);
    if (eight.substr(0, 7) == "RAW1.01") return read_version3(in);
    if (eight.substr(0, 7) == "RAW4.00") return read_version4(in);
    if (version == '_') {
        // STOE's "RAW_1.06Powdat" shares the first three letters.
        auto rest = take(in, 6);
        if (!rest) return std::unexpected(rest.error());
        std::string found(eight);
        found.append(rest->data(), rest->size());
        return std::unexpected(fail("the input starts with " + shown(std::span(found.data(), found.size())) +
                                    ", the signature of STOE raw files, not of Bruker RAW; read it as stoe_raw"));
    }
    return read_by_search(std::move(source), std::span(signature.data(), known));
}

}  // namespace difrak::scans
