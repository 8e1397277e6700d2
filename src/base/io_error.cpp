#include "base/io_error.hpp"

#include <cstring>
#include <string>

namespace difrak {

IoError IoError::from_os(int error_number) {
    IoError e;
    e.os_error_ = error_number;
    return e;
}

IoError IoError::custom(std::string message) {
    IoError e;
    e.message_ = std::move(message);
    return e;
}

IoError IoError::invalid_utf8() { return custom("stream did not contain valid UTF-8"); }

IoError IoError::nul_in_path() { return custom("file name contained an unexpected NUL byte"); }

std::string IoError::text() const {
    if (os_error_ == 0) return message_;
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* description = strerror_r(os_error_, buffer, sizeof buffer);
    return std::string(description) + " (os error " + std::to_string(os_error_) + ")";
}

}  // namespace difrak
