#pragma once
// The names that text headers give the x column, and their units, in the spelling the other
// formats use:
//   "2theta", "2-Theta Angle", "tth"  -> axis 2Theta     "Q (Inverse Nanometres)" -> Q in 1/nm
//   pyFAI's "2th_deg", "q_A^-1"       -> 2Theta in deg, Q in 1/A      "d (Angstroms)" -> d in A
// Only a name in this list is known; anything else a header says may be prose.

#include <optional>
#include <string>
#include <string_view>

namespace difrak::scans {

struct ColumnNames {
    std::optional<std::string> axis;
    std::optional<std::string> unit;
};

// The axis a known name stands for (and its unit where the name carries one, as pyFAI's do),
// or nothing for a name this list does not hold. Letters in any case.
std::optional<ColumnNames> known_axis(std::string_view name);

// A unit as labels spell it, in the common spelling: "Degrees" -> "deg", "Radians" -> "rad",
// "Inverse Nanometres" -> "1/nm", "Inverse Angstroms" -> "1/A", "Angstroms" -> "A",
// "mcs" -> "us"; any other unit as written.
std::string unit_spelling(std::string_view unit);

// A label "name (unit)" or "name [unit]" cut in two, both trimmed; the unit is empty when the
// label does not end in brackets: "2-Theta Angle (Degrees)" -> "2-Theta Angle", "Degrees".
struct Label {
    std::string_view name;
    std::string_view unit;
};
Label split_label(std::string_view text);

}  // namespace difrak::scans
