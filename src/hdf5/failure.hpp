#pragma once
// Failures of the HDF5 reader, as values.
//
// A Failure's text says what was wrong and, for damage, the byte where the structure starts:
//   "an object header is damaged: a message reaches past its block (byte 6152)"
//   "a dataset is compressed with filter 32001, which is not read"
// A reader of a format over HDF5 puts its own prefix before it. A failure of the input itself
// keeps its IoError, so that the operating system's failure is reported as such.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/io_error.hpp"

namespace difrak::hdf5 {

struct Failure {
    enum class Kind { damaged, unsupported, io };
    std::string text;
    std::optional<IoError> io;  // set when the input could not be read
    Kind kind = Kind::damaged;
    std::optional<std::uint64_t> at;  // damage: the byte where the damaged structure starts
};

// "{what} (byte {at})": damage found in the structure that starts at `at` in the input.
Failure damaged(std::string_view what, std::uint64_t at);
// A feature of the format this reader does not read: "{what}".
Failure unsupported(std::string_view what);
// The input's own failure: "i/o error: {text}".
Failure io_failure(const IoError& error);

}  // namespace difrak::hdf5
