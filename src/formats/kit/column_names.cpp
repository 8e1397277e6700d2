#include "formats/kit/column_names.hpp"

#include <array>

#include "formats/kit/comment_meta.hpp"
#include "base/text.hpp"

namespace difrak::scans {
namespace {

struct KnownName {
    std::string_view name;  // lower case
    std::string_view axis;
    std::string_view unit;  // empty: the name carries none
};

// Fit2D writes "2-Theta Angle", "Q", "D-spacing"; pyFAI "2th_deg", "q_nm^-1", "q_A^-1", "r_mm",
// and "chi_2theta", "chi_Q" in .chi files; column files "2theta", "tth", "Angle" (PANalytical's
// x column, kept as written: it is 2θ or a coupled axis); and the axes this library's readers
// name, which its converted files write back ("Omega", "2Theta-Omega", "Gonio"...).
constexpr std::array<KnownName, 31> kKnownNames = {{
    {"2theta", "2Theta", ""},
    {"2-theta", "2Theta", ""},
    {"2-theta angle", "2Theta", ""},
    {"2th", "2Theta", ""},
    {"tth", "2Theta", ""},
    {"twotheta", "2Theta", ""},
    {"2\xce\xb8", "2Theta", ""},
    {"chi_2theta", "2Theta", ""},
    {"2th_deg", "2Theta", "deg"},
    {"2th_rad", "2Theta", "rad"},
    {"angle", "Angle", ""},
    {"q", "Q", ""},
    {"chi_q", "Q", ""},
    {"q_nm^-1", "Q", "1/nm"},
    {"q_a^-1", "Q", "1/A"},
    {"d", "d", ""},
    {"d-spacing", "d", ""},
    {"r_mm", "r", "mm"},
    {"tof", "TOF", ""},
    {"time-of-flight", "TOF", ""},
    {"energy", "Energy", ""},
    {"theta", "Theta", ""},
    {"omega", "Omega", ""},
    {"phi", "Phi", ""},
    {"chi", "Chi", ""},
    {"psi", "Psi", ""},
    {"gonio", "Gonio", ""},
    {"2theta-omega", "2Theta-Omega", ""},
    {"omega-2theta", "Omega-2Theta", ""},
    {"2theta-theta", "2Theta-Theta", ""},
    {"2theta-chi", "2Theta-Chi", ""},
}};

struct KnownUnit {
    std::string_view written;  // lower case
    std::string_view unit;
};

constexpr std::array<KnownUnit, 15> kKnownUnits = {{
    {"degrees", "deg"},
    {"degree", "deg"},
    {"deg", "deg"},
    {"radians", "rad"},
    {"radian", "rad"},
    {"inverse nanometres", "1/nm"},
    {"inverse nanometers", "1/nm"},
    {"inverse angstroms", "1/A"},
    {"inverse angstrom", "1/A"},
    {"angstroms", "A"},
    {"angstrom", "A"},
    {"microseconds", "us"},
    {"\xc2\xb5s", "us"},  // micro sign
    {"\xce\xbcs", "us"},  // Greek mu
    {"mcs", "us"},
}};

}  // namespace

std::optional<ColumnNames> known_axis(std::string_view name) {
    const std::string key = ascii_lower(name);
    for (const KnownName& known : kKnownNames) {
        if (key != known.name) continue;
        ColumnNames names;
        names.axis = std::string(known.axis);
        if (!known.unit.empty()) names.unit = std::string(known.unit);
        return names;
    }
    return std::nullopt;
}

std::string unit_spelling(std::string_view unit) {
    const std::string key = ascii_lower(unit);
    for (const KnownUnit& known : kKnownUnits) {
        if (key == known.written) return std::string(known.unit);
    }
    return std::string(unit);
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

}  // namespace difrak::scans
