#pragma once
// One diffraction pattern: positions, intensities and, when the input has them, uncertainties.

#include <optional>
#include <vector>

namespace difrak {

struct Pattern {
    std::vector<double> x;                 // positions (2-theta, Q, ...), input order
    std::vector<double> y;                 // one intensity per position
    std::optional<std::vector<double>> e;  // absent when the input carries no uncertainties;
                                           // when present, never empty and as long as x
};

}  // namespace difrak
