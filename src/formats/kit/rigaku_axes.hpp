#pragma once
// Rigaku's internal axis names (RAS headers, RASX conditions) in the spelling the other formats
// use: "TwoTheta" -> "2Theta", "TwoThetaOmega" -> "2Theta-Omega"; any other name as written
// ("Omega", "Phi", "Chi").

#include <string>
#include <string_view>

namespace difrak::scans {

inline std::string rigaku_axis(std::string_view internal) {
    if (internal == "TwoTheta") return "2Theta";
    if (internal == "TwoThetaOmega") return "2Theta-Omega";
    if (internal == "TwoThetaTheta") return "2Theta-Theta";
    if (internal == "TwoThetaChi") return "2Theta-Chi";
    return std::string(internal);
}

}  // namespace difrak::scans
