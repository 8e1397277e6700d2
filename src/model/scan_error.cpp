#include "model/scan_error.hpp"

namespace difrak::scans {

ScanError ScanError::format(Format format, std::string_view what) {
    std::string message(format_name(format));
    message += ": ";
    message += what;
    return {Kind::Format, std::move(message)};
}

ScanError ScanError::as_guess() const {
    if (kind_ == Kind::Io) return *this;
    return {Kind::Format,
            "the format is not recognised from the contents or the name; read as " + message_};
}

std::string ScanError::message() const {
    return kind_ == Kind::Io ? io_.text() : message_;
}

}  // namespace difrak::scans
