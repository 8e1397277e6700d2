#include "formats/kit/axis_vocabulary.hpp"

#include <string>

#include "base/text.hpp"

namespace difrak::scans {
namespace {

// Equal when the bytes are, ASCII letters in either case; `lower` is in lower case already.
bool same_word(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

struct Named {
    std::string_view word;  // lower case
    AxisName name;
};

// The words readers pass on: XRDML scan axes ("2Theta", "Gonio", "2Theta-Omega", "Phi"...),
// Rigaku's internal names ("TwoTheta", "TwoThetaOmega"), BRML's visible names, UXD drives
// ("COUPLED", "KHI", "PSDFIXED"), the axes the Bruker RAW headers code, and the x names of text
// headers: Fit2D's "2-Theta Angle", "Q", "D-spacing"; pyFAI's "2th_deg", "q_nm^-1", "q_A^-1",
// "r_mm" and in .chi files "chi_2theta", "chi_Q"; column files' "2theta", "tth", "TwoTheta",
// and PANalytical's "Angle" (2θ or a coupled axis: which, its header says in words).
constexpr Named kNames[] = {
    {"2theta", {"2theta", "", "", true}},
    {"2-theta", {"2theta", "", "", true}},
    {"2-theta angle", {"2theta", "", "", true}},
    {"2th", {"2theta", "", "", true}},
    {"tth", {"2theta", "", "", true}},
    {"twotheta", {"2theta", "", "", true}},
    {"two_theta", {"2theta", "", "", true}},
    {"2\xce\xb8", {"2theta", "", "", true}},  // 2θ
    {"2\xce\x98", {"2theta", "", "", true}},  // 2Θ
    {"chi_2theta", {"2theta", "", "", true}},
    {"2th_deg", {"2theta", "deg", "", true}},
    {"2th_rad", {"2theta", "rad", "", true}},
    // Coupled scans, read on their 2θ positions.
    {"gonio", {"2theta", "", "Gonio", true}},
    {"2theta-omega", {"2theta", "", "2Theta-Omega", true}},
    {"twothetaomega", {"2theta", "", "2Theta-Omega", true}},
    {"omega-2theta", {"2theta", "", "Omega-2Theta", true}},
    {"2theta-theta", {"2theta", "", "2Theta-Theta", true}},
    {"twothetatheta", {"2theta", "", "2Theta-Theta", true}},
    {"2theta-chi", {"2theta", "", "2Theta-Chi", true}},
    {"twothetachi", {"2theta", "", "2Theta-Chi", true}},
    // UXD drives: θ and 2θ locked together, the detector alone, a line detector held still.
    {"coupled", {"2theta", "", "2Theta-Theta", false}},
    {"detector", {"2theta", "", "", false}},
    {"psdfixed", {"2theta", "", "", false}},
    // Rigaku DAT's *SCAN_AXIS for the coupled scan.
    {"2theta/theta", {"2theta", "", "2Theta-Theta", false}},
    {"theta", {"theta", "", "", true}},
    {"omega", {"omega", "", "", true}},
    {"phi", {"phi", "", "", true}},
    {"chi", {"chi", "", "", true}},
    {"khi", {"chi", "", "", false}},
    {"psi", {"psi", "", "", true}},
    {"q", {"q", "", "", true}},
    {"chi_q", {"q", "", "", true}},
    {"q_nm^-1", {"q", "1/nm", "", true}},
    {"q_a^-1", {"q", "1/A", "", true}},
    {"d", {"d", "", "", true}},
    {"d-spacing", {"d", "", "", true}},
    {"tof", {"tof", "", "", true}},
    {"time-of-flight", {"tof", "", "", true}},
    {"energy", {"energy", "", "", true}},
    {"x", {"x", "", "", false}},
    {"y", {"y", "", "", false}},
    {"z", {"z", "", "", false}},
    {"time", {"time", "", "", false}},
    {"temperature", {"temperature", "", "", false}},
    {"temp", {"temperature", "", "", false}},
    {"angle", {"", "", "", true}},
    {"r_mm", {"", "mm", "", true}},
};

struct Spelt {
    std::string_view word;  // lower case
    std::string_view unit;
};

constexpr Spelt kUnitWords[] = {
    {"deg", "deg"},
    {"degree", "deg"},
    {"degrees", "deg"},
    {"deg.", "deg"},  // Rigaku DAT's *XUNIT
    {"\xc2\xb0", "deg"},  // °
    {"rad", "rad"},
    {"radian", "rad"},
    {"radians", "rad"},
    {"1/a", "1/A"},
    {"a^-1", "1/A"},
    {"a-1", "1/A"},
    {"1/\xc3\x85", "1/A"},  // 1/Å
    {"inverse angstrom", "1/A"},
    {"inverse angstroms", "1/A"},
    {"1/nm", "1/nm"},
    {"nm^-1", "1/nm"},
    {"nm-1", "1/nm"},
    {"inverse nanometre", "1/nm"},
    {"inverse nanometres", "1/nm"},
    {"inverse nanometer", "1/nm"},
    {"inverse nanometers", "1/nm"},
    {"a", "A"},
    {"\xc3\x85", "A"},      // Å
    {"\xe2\x84\xab", "A"},  // the Ångström sign
    {"angstrom", "A"},
    {"angstroms", "A"},
    {"nm", "nm"},
    {"nanometre", "nm"},
    {"nanometres", "nm"},
    {"nanometer", "nm"},
    {"nanometers", "nm"},
    {"mm", "mm"},
    {"us", "us"},
    {"\xc2\xb5s", "us"},  // micro sign
    {"\xce\xbcs", "us"},  // Greek mu
    {"mcs", "us"},
    {"microsecond", "us"},
    {"microseconds", "us"},
    {"ms", "ms"},
    {"s", "s"},
    {"sec", "s"},
    {"sec.", "s"},
    {"second", "s"},
    {"seconds", "s"},
    {"k", "K"},
    {"kelvin", "K"},
    {"kev", "keV"},
    {"ev", "eV"},
};

constexpr Spelt kIntensityWords[] = {
    {"counts", "counts"},
    {"count", "counts"},
    {"cts", "counts"},
    {"cps", "cps"},
    {"counts per second", "cps"},
    {"counts/s", "cps"},
    {"count/s", "cps"},
    {"counts/sec", "cps"},
    {"c/s", "cps"},
};

template <typename Entry, std::size_t N>
const Entry* find_word(const Entry (&table)[N], std::string_view word) {
    const std::string_view trimmed = trim(word);
    for (const Entry& entry : table) {
        if (same_word(trimmed, entry.word)) return &entry;
    }
    return nullptr;
}

}  // namespace

std::optional<AxisName> axis_named(std::string_view name) {
    if (const Named* found = find_word(kNames, name)) return found->name;
    return std::nullopt;
}

std::optional<std::string_view> unit_named(std::string_view word) {
    if (const Spelt* found = find_word(kUnitWords, word)) return found->unit;
    return std::nullopt;
}

std::optional<std::string_view> intensity_unit_named(std::string_view word) {
    if (const Spelt* found = find_word(kIntensityWords, word)) return found->unit;
    return std::nullopt;
}

Label split_label(std::string_view text) {
    const std::string_view label = trim(text);
    if (label.empty()) return {};
    const char close = label.back();
    if (close != ')' && close != ']') return {label, {}};
    const std::size_t open = label.rfind(close == ')' ? '(' : '[');
    if (open == std::string_view::npos) return {label, {}};
    return {trim(label.substr(0, open)), trim(label.substr(open + 1, label.size() - open - 2))};
}

void settle_axis(Scan& scan) {
    std::optional<std::string> word;  // the file's word for the axis
    if (scan.axis && !trim(*scan.axis).empty()) word = std::move(*scan.axis);
    scan.axis.reset();
    std::optional<AxisName> named;
    std::string_view unit_word = scan.unit ? std::string_view(*scan.unit) : std::string_view();
    if (word) {
        const Label label = split_label(*word);
        named = axis_named(label.name);
        if (!label.unit.empty())
            unit_word = label.unit;
        else if (named && !named->unit.empty())
            unit_word = named->unit;
    }
    std::optional<std::string> unit_label;
    std::optional<std::string_view> unit;
    if (!trim(unit_word).empty()) {
        unit = unit_named(unit_word);
        if (!unit) unit_label = std::string(trim(unit_word));
    }
    scan.unit = unit ? std::optional<std::string>(*unit) : std::nullopt;
    if (named && !named->axis.empty()) scan.axis = std::string(named->axis);
    if (word) scan.meta.set("axis_label", std::move(*word));
    if (named && !named->mode.empty()) scan.meta.set("scan_mode", std::string(named->mode));
    if (unit_label) scan.meta.set("unit_label", std::move(*unit_label));
}

}  // namespace difrak::scans
