// RASX as difrak_scans reads it: a ZIP archive with one profile per data folder, each with the
// conditions it was measured under.
//
//   Data0/Profile0.txt                "10.0000\t170.5\t1"  ->  x 10, y 170.5 × 1
//   Data0/MesurementConditions0.xml   its conditions (the instrument spells it so; the correct
//                                     spelling is read too)
//   Data1/Profile1.txt ...            one scan each, in the order of the folder number (2 before 10)
//   root.xml                          the Version of its Root element, as rasx_version
//
// - A profile row is the position, the intensity and, optionally, the attenuator coefficient by
//   which the intensity is multiplied (1 where no attenuator was in the beam); the coefficients
//   are kept as attenuator_coefficients when any differs from 1. Blank lines are passed over;
//   any other line fails, and so does a row count that differs from the conditions' DataCount.
// - The conditions give the scan its axis (ScanInformation AxisName, as written: "TwoTheta")
//   and unit (PositionUnit), and its
//   metadata: Mode, Start, Stop, Step, Speed, SpeedUnit, IntensityUnit (also as y_unit "counts"
//   or "cps"), started, EndTime,
//   time_per_step (Speed in seconds, or Step / Speed for a speed per minute) and the position
//   of every other axis that has a number and a unit (a Temp axis in C or K also as temperature). The generator, the sample and the operator
//   hold for the whole file: those of the first profile are the file's metadata, and a later
//   profile keeps on its scan only what differs.
// - Archives without DataN/ProfileN.txt entries are read as difrak reads them: the first entry
//   whose name holds "Profile" and ends in ".txt", without conditions.
//
// Entries are inflated while they are read; no profile is held whole besides the scans built
// from it. An archive of many profiles (above kParallelBytes inflated) is read on several
// threads, each profile with its conditions by one thread through a view of its own over the
// archive; the scans are joined in folder order, and the first profile in that order that
// fails gives the failure, as the one-thread reading would.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/line_reader.hpp"
#include "base/line_windows.hpp"
#include "base/source_view.hpp"
#include "base/text.hpp"
#include "formats/kit/axis_vocabulary.hpp"
#include "formats/kit/container_failure.hpp"
#include "formats/kit/input_failure.hpp"
#include "formats/kit/xml_walk.hpp"
#include "formats/rasx/scans.hpp"
#include "formats/readers.hpp"
#include "zip/archive.hpp"

namespace difrak::scans {
namespace {

// The common profile row in one pass: two or three plain decimals between ASCII blanks and
// nothing else ("10.0000\t170.5\t1"), as position, intensity and coefficient (1 when absent).
// Nothing for any other line, which the field rules then decide.
std::optional<std::tuple<double, double, double>> plain_row(std::string_view line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::array<double, 3> values{0, 0, 1};
    std::size_t count = 0;
    const char* p = line.data();
    const char* const end = p + line.size();
    for (;;) {
        while (p < end && blank(*p)) ++p;
        if (p == end) break;
        if (count == values.size()) return std::nullopt;
        const auto number = parse_plain_decimal(p, end);
        if (!number || (number->end < end && !blank(*number->end))) return std::nullopt;
        values[count++] = number->value;
        p = number->end;
    }
    if (count < 2) return std::nullopt;
    return std::tuple(values[0], values[1], values[2]);
}

struct Profile {
    std::uint64_t folder = 0;  // N of DataN
    std::uint64_t number = 0;  // N of ProfileN.txt
    std::size_t position = 0;  // in the archive's index
    bool has_conditions_folder = false;
    std::optional<std::size_t> conditions;  // the position of its conditions entry
};

// Archives that inflate to less than this are read on one thread: starting another would cost
// more than it saves.
constexpr std::uint64_t kParallelBytes = std::uint64_t{1} << 20;

// "Data<N>/Profile<M>.txt" -> N, M.
std::optional<std::pair<std::uint64_t, std::uint64_t>> profile_numbers(std::string_view name) {
    constexpr std::string_view kData = "Data", kProfile = "/Profile", kTxt = ".txt";
    if (!name.starts_with(kData) || !name.ends_with(kTxt)) return std::nullopt;
    name.remove_prefix(kData.size());
    name.remove_suffix(kTxt.size());
    const std::size_t slash = name.find(kProfile);
    if (slash == std::string_view::npos) return std::nullopt;
    const auto folder = whole_number(name.substr(0, slash));
    const auto number = whole_number(name.substr(slash + kProfile.size()));
    if (!folder || !number) return std::nullopt;
    return std::pair{*folder, *number};
}

// What the conditions of one profile say.
struct Conditions {
    Meta file;  // holds for the whole measurement
    Meta scan;  // for this profile's scan
    std::optional<std::string> axis;
    std::optional<std::string> unit;
    std::optional<std::uint64_t> data_count;
};

// A name against a literal: its length, then its bytes, with no call (asked of every tag and
// every attribute of an Axis).
template <std::size_t N>
bool is_named(std::string_view name, const char (&literal)[N]) {
    return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

enum class Section : unsigned char { Other, Root, General, Hardware, Generator, Axes, Scan };

// Reads a conditions document as the XML walk hands it over: its sections' values, then what
// they mean.
class ConditionsReader {
public:
    XmlTake open(const XmlPath& path);
    XmlStep start(const XmlPath& path, const XmlAttributes& attributes);
    XmlStep end(const XmlPath& path, std::string_view text);
    // What follows the four sections (the instrument's RAS header, a thousand pairs of which
    // nothing is taken) is not read.
    bool done() const { return sections_done_ == kAllSections; }

    Conditions conditions() {
        interpret();
        return std::move(out_);
    }

private:
    static bool holds_values(Section section) {
        return section == Section::General || section == Section::Generator || section == Section::Scan;
    }
    void take(Section section, std::string_view key, std::string_view value);
    void interpret();

    static constexpr unsigned kAllSections =
        1u << static_cast<unsigned>(Section::General) | 1u << static_cast<unsigned>(Section::Hardware) |
        1u << static_cast<unsigned>(Section::Axes) | 1u << static_cast<unsigned>(Section::Scan);

    std::vector<Section> open_;   // of each open element, innermost last
    unsigned sections_done_ = 0;  // bits of the sections closed so far
    // The values of each section, in document order.
    std::vector<std::pair<std::string, std::string>> general_, generator_, scan_;
    // The axes that have a name, a unit and a numeric position, in document order.
    struct Axis {
        std::string name, unit;
        double position = 0;
    };
    std::vector<Axis> axes_;
    Conditions out_;
};

XmlTake ConditionsReader::open(const XmlPath& path) {
    const std::string_view local = path.back();
    const Section parent = open_.empty() ? Section::Other : open_.back();
    Section section = Section::Other;
    if (open_.empty()) {
        section = Section::Root;
    } else if (parent == Section::Root) {
        if (is_named(local, "GeneralInformation")) section = Section::General;
        else if (is_named(local, "HWConfigurations")) section = Section::Hardware;
        else if (is_named(local, "Axes")) section = Section::Axes;
        else if (is_named(local, "ScanInformation")) section = Section::Scan;
    } else if (parent == Section::Hardware && is_named(local, "XrayGenerator")) {
        section = Section::Generator;
    }
    open_.push_back(section);
    if (parent == Section::Axes && is_named(local, "Axis")) return {true, XmlTake::Text::none};
    if (holds_values(parent)) return {false, XmlTake::Text::whole};
    return {};
}

XmlStep ConditionsReader::start(const XmlPath& path, const XmlAttributes& attributes) {
    if (open_.size() < 2 || open_[open_.size() - 2] != Section::Axes || !is_named(path.back(), "Axis")) return {};
    // A map's hundred axes of six attributes each: an axis that gives no position of use is
    // not kept.
    std::string_view axis_name, unit, position;
    for (const auto& [key, value] : attributes) {
        if (is_named(key, "Name")) axis_name = value;
        else if (is_named(key, "Unit")) unit = value;
        else if (is_named(key, "Position")) position = value;
    }
    if (axis_name.empty() || unit.empty()) return {};
    const auto value = parse_number(position);
    if (!value) return {};
    if (axes_.empty()) axes_.reserve(128);
    axes_.push_back({std::string(axis_name), std::string(unit), *value});
    return {};
}

XmlStep ConditionsReader::end(const XmlPath& path, std::string_view text) {
    const Section closed = open_.back();
    open_.pop_back();
    if (!open_.empty() && holds_values(open_.back()) && !text.empty()) take(open_.back(), path.back(), trim(text));
    if (open_.size() == 1 && closed != Section::Other) sections_done_ |= 1u << static_cast<unsigned>(closed);
    return {};
}

void ConditionsReader::take(Section section, std::string_view key, std::string_view value) {
    auto& values = section == Section::General ? general_ : section == Section::Generator ? generator_ : scan_;
    values.emplace_back(std::string(key), std::string(value));
}

const std::string* value_of(const std::vector<std::pair<std::string, std::string>>& values,
                            std::string_view key) {
    for (const auto& [k, v] : values) {
        if (k == key) return &v;
    }
    return nullptr;
}

void ConditionsReader::interpret() {
    Meta& file = out_.file;
    Meta& scan = out_.scan;
    const auto text = [](Meta& meta, const std::vector<std::pair<std::string, std::string>>& values,
                         std::string_view key, std::string_view as) {
        if (const std::string* v = value_of(values, key); v != nullptr && !v->empty())
            meta.set(std::string(as), *v);
    };
    const auto number = [](Meta& meta, const std::vector<std::pair<std::string, std::string>>& values,
                           std::string_view key, std::string_view as) {
        const std::string* v = value_of(values, key);
        if (v == nullptr || v->empty()) return;
        if (const auto parsed = parse_number(*v))
            meta.set(std::string(as), *parsed);
        else
            meta.set(std::string(key), *v);
    };
    // The generator and the people: the whole file's.
    text(file, general_, "SampleName", "sample");
    text(file, general_, "Operator", "operator");
    text(file, general_, "Comment", "comment");
    text(file, general_, "Memo", "Memo");
    text(file, general_, "SystemName", "instrument");
    text(file, general_, "PartName", "PartName");
    text(file, general_, "DataType", "DataType");
    text(file, generator_, "TargetName", "anode");
    text(file, generator_, "WaveType", "WaveType");
    number(file, generator_, "WavelengthKalpha1", "wavelength");
    number(file, generator_, "WavelengthKalpha2", "wavelength_ka2");
    number(file, generator_, "WavelengthKbeta", "wavelength_kb");
    const auto unit_is = [&](std::string_view key, std::string_view unit) {
        const std::string* v = value_of(generator_, key);
        return v == nullptr || *v == unit;
    };
    if (unit_is("VoltageUnit", "kV")) number(file, generator_, "Voltage", "voltage_kv");
    else text(file, generator_, "Voltage", "Voltage");
    if (unit_is("CurrentUnit", "mA")) number(file, generator_, "Current", "current_ma");
    else text(file, generator_, "Current", "Current");

    // The scan.
    const std::string* scan_axis = value_of(scan_, "AxisName");  // as the instrument names it
    if (scan_axis && !scan_axis->empty()) out_.axis = *scan_axis;
    if (const std::string* unit = value_of(scan_, "PositionUnit"); unit && !unit->empty()) out_.unit = *unit;
    text(scan, scan_, "Mode", "Mode");
    for (const char* key : {"Start", "Stop", "Step", "Speed"}) number(scan, scan_, key, key);
    text(scan, scan_, "SpeedUnit", "SpeedUnit");
    text(scan, scan_, "IntensityUnit", "IntensityUnit");
    if (const std::string* unit = value_of(scan_, "IntensityUnit")) {
        if (const auto counted = intensity_unit_named(*unit)) scan.set("y_unit", std::string(*counted));
    }
    text(scan, scan_, "StartTime", "started");
    text(scan, scan_, "EndTime", "EndTime");
    if (const std::string* count = value_of(scan_, "DataCount")) out_.data_count = whole_number(*count);
    // Seconds per point: the speed itself when given in seconds, else the time the scan takes
    // to cross one step.
    const std::string* speed_unit = value_of(scan_, "SpeedUnit");
    const MetaValue* speed = scan.find("Speed");
    const MetaValue* step = scan.find("Step");
    if (speed_unit && speed && std::holds_alternative<double>(*speed)) {
        const double v = std::get<double>(*speed);
        if (*speed_unit == "sec" || *speed_unit == "s" || *speed_unit == "sec.") {
            scan.set("time_per_step", v);
        } else if (speed_unit->ends_with("/min") && step && std::holds_alternative<double>(*step) &&
                   v > 0) {
            scan.set("time_per_step", std::get<double>(*step) / v * 60.0);
        }
    }
    // Where every other axis stood, where it has a number and a unit; an axis named twice keeps
    // its first such position.
    for (const auto& [axis_name, unit, value] : axes_) {
        if ((scan_axis && axis_name == *scan_axis) || scan.find(axis_name) != nullptr) continue;
        scan.set(axis_name, value);
        // The sample temperature of a heating or cooling attachment.
        if (axis_name == "Temp" && (unit == "C" || unit == "K"))
            scan.set("temperature", unit == "C" ? value + 273.15 : value);
    }
}

// root.xml: only its root element's Version is of use.
struct RootReader {
    Meta& meta;
    bool seen = false;

    XmlTake open(const XmlPath&) const { return {true, XmlTake::Text::none}; }
    XmlStep start(const XmlPath&, const XmlAttributes& attributes) {
        for (const auto& [key, value] : attributes)
            if (key == "Version") meta.set("rasx_version", std::string(value));
        seen = true;
        return {};
    }
    XmlStep end(const XmlPath&, std::string_view) { return {}; }
    bool done() const { return seen; }
};

// One profile as read: its scan and the conditions it was measured under.
struct ProfileRead {
    Scan scan;
    std::optional<Conditions> conditions;
};

class Reader {
public:
    Reader(ByteSource source, unsigned threads) : source_(std::move(source)), threads_(threads) {}

    ScanResult read();

private:
    std::expected<void, ScanError> read_root(zip::Archive& archive, Meta& meta);
    // Each through `input`: the archive's own, or a thread's view.
    std::expected<ProfileRead, ScanError> read_one(const zip::Archive& archive, ByteInput& input,
                                                   const Profile& profile);
    std::expected<Conditions, ScanError> read_conditions(const zip::Archive& archive, ByteInput& input,
                                                         std::size_t position);
    std::expected<Scan, ScanError> read_profile(const zip::Archive& archive, ByteInput& input,
                                                const Profile& profile, Conditions* conditions);
    // Every profile, in order, on up to `threads` threads; at the first failure in order.
    std::expected<std::vector<ProfileRead>, ScanError> read_all(const zip::Archive& archive,
                                                                const std::vector<Profile>& profiles,
                                                                unsigned threads);

    ByteSource source_;
    unsigned threads_;
};

std::expected<void, ScanError> Reader::read_root(zip::Archive& archive, Meta& meta) {
    const auto position = archive.find("root.xml");
    if (!position) return {};
    const std::string& name = archive.name(*position);
    auto entry = archive.open_entry(*position);
    if (!entry) return std::unexpected(container_failure(Format::rasx, entry.error(), Where::in_entry(name)));
    RootReader root{meta};
    return XmlWalk(*entry, Format::rasx, name).run(root);
}

std::expected<ProfileRead, ScanError> Reader::read_one(const zip::Archive& archive, ByteInput& input,
                                                       const Profile& profile) {
    ProfileRead out;
    if (profile.conditions) {
        auto read = read_conditions(archive, input, *profile.conditions);
        if (!read) return std::unexpected(std::move(read.error()));
        out.conditions = std::move(*read);
    }
    auto scan = read_profile(archive, input, profile, out.conditions ? &*out.conditions : nullptr);
    if (!scan) return std::unexpected(std::move(scan.error()));
    out.scan = std::move(*scan);
    return out;
}

std::expected<Conditions, ScanError> Reader::read_conditions(const zip::Archive& archive, ByteInput& input,
                                                             std::size_t position) {
    const std::string& name = archive.name(position);
    auto entry = archive.open_entry(position, input);
    if (!entry) return std::unexpected(container_failure(Format::rasx, entry.error(), Where::in_entry(name)));
    ConditionsReader conditions;
    if (auto walked = XmlWalk(*entry, Format::rasx, name).run(conditions); !walked)
        return std::unexpected(std::move(walked.error()));
    return conditions.conditions();
}

std::expected<Scan, ScanError> Reader::read_profile(const zip::Archive& archive, ByteInput& input,
                                                    const Profile& profile, Conditions* conditions) {
    const std::string& name = archive.name(profile.position);
    auto entry = archive.open_entry(profile.position, input);
    if (!entry) return std::unexpected(container_failure(Format::rasx, entry.error(), Where::in_entry(name)));
    LineReader lines(*entry);
    Scan scan;
    std::vector<double> coefficients;  // filled once one differs from 1
    std::size_t line_number = 0;
    for (;;) {
        auto line = lines.next();
        ++line_number;
        if (!line) {
            return std::unexpected(
                input_failure(Format::rasx, line.error(), Where::in_entry(name, Where::at_line(line_number))));
        }
        if (!*line) break;
        std::optional<double> x, y, coefficient;
        if (const auto row = plain_row(**line)) {
            std::tie(x, y, coefficient) = *row;
        } else {
            Fields fields(**line);
            const auto first = fields.next();
            if (!first) continue;
            const auto second = fields.next();
            const auto third = fields.next();
            x = parse_number(*first);
            y = second ? parse_number(*second) : std::nullopt;
            coefficient = third ? parse_number(*third) : std::optional<double>(1.0);
            if (!x || !y || !coefficient || fields.next()) {
                return std::unexpected(ScanError::format(Format::rasx, "not a row of two or three numbers",
                                                         Where::in_entry(name, Where::at_line(line_number))));
            }
        }
        if (*coefficient != 1.0 && coefficients.empty()) coefficients.assign(scan.x.size(), 1.0);
        if (!coefficients.empty()) coefficients.push_back(*coefficient);
        scan.x.push_back(*x);
        scan.y.push_back(*y * *coefficient);
    }
    if (conditions != nullptr) {
        if (conditions->data_count && *conditions->data_count != scan.x.size()) {
            return std::unexpected(ScanError::format(Format::rasx,
                                                     std::to_string(scan.x.size()) + " rows where the conditions count " +
                                                         std::to_string(*conditions->data_count),
                                                     Where::in_entry(name)));
        }
        scan.axis = conditions->axis;
        scan.unit = conditions->unit;
        scan.meta = std::move(conditions->scan);
    }
    if (!coefficients.empty()) scan.meta.set("attenuator_coefficients", std::move(coefficients));
    return scan;
}

std::expected<std::vector<ProfileRead>, ScanError> Reader::read_all(const zip::Archive& archive,
                                                                    const std::vector<Profile>& profiles,
                                                                    unsigned threads) {
    std::vector<ProfileRead> reads;
    reads.reserve(profiles.size());
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, profiles.size()));
    if (threads <= 1) {
        for (const Profile& profile : profiles) {
            auto read = read_one(archive, source_, profile);
            if (!read) return std::unexpected(std::move(read.error()));
            reads.push_back(std::move(*read));
        }
        return reads;
    }

    // Each thread takes the next profile not yet taken, so that the profiles are handed out in
    // order; once one has failed, no later one is begun. Every profile before the first that
    // failed has then been read, and the join below meets that failure first.
    std::vector<std::optional<std::expected<ProfileRead, ScanError>>> outcomes(profiles.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{profiles.size()};  // the first failing profile known so far
    run_on_threads(threads, [&](std::size_t) {
        SourceView view(source_);
        for (;;) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= profiles.size() || index > failed.load(std::memory_order_relaxed)) return;
            auto read = read_one(archive, view, profiles[index]);
            if (!read) {
                std::size_t known = failed.load(std::memory_order_relaxed);
                while (index < known && !failed.compare_exchange_weak(known, index, std::memory_order_relaxed)) {
                }
            }
            outcomes[index] = std::move(read);
        }
    });
    for (auto& outcome : outcomes) {
        if (!outcome) break;  // after a failure: never begun
        if (!*outcome) return std::unexpected(std::move(outcome->error()));
        reads.push_back(std::move(**outcome));
    }
    return reads;
}

ScanResult Reader::read() {
    auto archive = zip::Archive::open(source_);
    if (!archive) return std::unexpected(container_failure(Format::rasx, archive.error()));

    std::vector<Profile> profiles;
    for (std::size_t i = 0; i < archive->count(); ++i) {
        if (const auto numbers = profile_numbers(archive->name(i)))
            profiles.push_back({numbers->first, numbers->second, i, true, std::nullopt});
    }
    std::ranges::sort(profiles, [](const Profile& a, const Profile& b) {
        return std::tie(a.folder, a.number) < std::tie(b.folder, b.number);
    });
    if (profiles.empty()) {
        // As difrak chooses: the first profile-like text entry that can be opened.
        for (std::size_t i = 0; i < archive->count(); ++i) {
            const std::string& name = archive->name(i);
            if (name.find("Profile") != std::string::npos && name.ends_with(".txt") &&
                archive->open_entry(i)) {
                profiles.push_back({0, 0, i, false, std::nullopt});
                break;
            }
        }
    }
    if (profiles.empty())
        return std::unexpected(ScanError::format(Format::rasx, "no profile (DataN/ProfileN.txt) in the archive"));

    std::uint64_t inflated = 0;  // by every profile and conditions entry
    for (Profile& profile : profiles) {
        inflated += archive->uncompressed_size(profile.position);
        if (!profile.has_conditions_folder) continue;
        const std::string folder = "Data" + std::to_string(profile.folder) + "/";
        const std::string number = std::to_string(profile.number) + ".xml";
        profile.conditions = archive->find(folder + "MesurementConditions" + number);
        if (!profile.conditions) profile.conditions = archive->find(folder + "MeasurementConditions" + number);
        if (profile.conditions) inflated += archive->uncompressed_size(*profile.conditions);
    }

    Measurement measurement;
    measurement.format = Format::rasx;
    if (auto root = read_root(*archive, measurement.meta); !root)
        return std::unexpected(std::move(root.error()));
    const unsigned threads = inflated >= kParallelBytes ? threads_ : 1;
    auto reads = read_all(*archive, profiles, threads);
    if (!reads) return std::unexpected(std::move(reads.error()));
    bool first = true;
    measurement.scans.reserve(reads->size());
    for (ProfileRead& read : *reads) {
        if (read.conditions) {
            // The first conditions are the file's; later ones only where they differ.
            for (auto& [key, value] : read.conditions->file.entries()) {
                if (first) {
                    measurement.meta.set(key, value);
                    continue;
                }
                const MetaValue* known = measurement.meta.find(key);
                if (known == nullptr || *known != value) read.scan.meta.set(key, value);
            }
            first = false;
        }
        measurement.scans.push_back(std::move(read.scan));
    }
    return measurement;
}

}  // namespace

ScanResult read_rasx(ByteSource source) { return read_rasx_on(std::move(source), reading_threads()); }

ScanResult read_rasx_on(ByteSource source, unsigned threads) {
    return Reader(std::move(source), std::max(threads, 1u)).read();
}

// Any other ZIP archive.
Claim claims_rasx(const Head& head) {
    return head.bytes.starts_with("PK\x03\x04") || head.bytes.starts_with("PK\x05\x06") ? Claim::yes
                                                                                          : Claim::no;
}

}  // namespace difrak::scans
