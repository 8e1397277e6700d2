#include "model/scan_error.hpp"

namespace difrak::scans {

ScanError ScanError::format(Format format, std::string_view what) {
    std::string message(format_name(format));
    message += ": ";
    message += what;
    return {Kind::Format, std::move(message)};
}

std::string ScanError::message() const {
    return kind_ == Kind::Io ? io_.text() : message_;
}

}  // namespace difrak::scans
