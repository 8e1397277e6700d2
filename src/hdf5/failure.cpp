/*
 * Builds the three kinds of Failure: damage names its byte both in the text and in `at`, an i/o
 * failure keeps its IoError, and an unsupported feature carries neither.
 */
#include "hdf5/failure.hpp"

namespace difrak::hdf5 {

Failure damaged(std::string_view what, std::uint64_t at) {
    return Failure{std::string(what) + " (byte " + std::to_string(at) + ")", std::nullopt, Failure::Kind::damaged, at};
}

Failure unsupported(std::string_view what) { return Failure{std::string(what), std::nullopt, Failure::Kind::unsupported, std::nullopt}; }

Failure io_failure(const IoError& error) { return Failure{"i/o error: " + error.text(), error, Failure::Kind::io, std::nullopt}; }

}  // namespace difrak::hdf5
