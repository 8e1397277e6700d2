#pragma once
// The error of a difrak_scans read, as a value: an I/O failure (with the operating system's
// error number when it has one) or contents that the format's reader refuses.

#include <expected>
#include <string>
#include <utility>

#include "base/io_error.hpp"
#include "model/measurement.hpp"

namespace difrak::scans {

class ScanError {
public:
    enum class Kind {
        Io,      // opening or reading the input failed; carries the IoError
        Format,  // the contents are damaged, inconsistent or of no known format
    };

    ScanError(IoError io) : kind_(Kind::Io), io_(std::move(io)) {}  // NOLINT: implicit on purpose

    // "{format}: {what}". `what` says what is wrong and where the reading stopped
    // ("line 12", "byte 1284", "range 2", "scan 3, position 4711").
    static ScanError format(Format format, std::string_view what);
    // A format error of an input whose format is not known.
    static ScanError unrecognised(std::string message) {
        return {Kind::Format, std::move(message)};
    }

    // This error of a reader that detection chose by guess, rows of numbers and no more:
    // "the format is not recognised from the contents or the name; read as xy: {what}". An I/O
    // error stays as it is.
    ScanError as_guess() const;

    Kind kind() const { return kind_; }
    const IoError& io() const { return io_; }
    std::string message() const;

private:
    ScanError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    IoError io_ = IoError::custom({});
    std::string message_;
};

using ScanResult = std::expected<Measurement, ScanError>;

}  // namespace difrak::scans
