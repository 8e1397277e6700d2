#pragma once
// I/O failures as values: either an operating-system error number or one of the library's own texts.

#include <string>

namespace difrak {

class IoError {
public:
    // An operating-system failure; its text is "{description} (os error {errno})".
    static IoError from_os(int error_number);
    // A failure the library or a byte source describes itself.
    static IoError custom(std::string message);

    static IoError invalid_utf8();   // "stream did not contain valid UTF-8"
    static IoError nul_in_path();    // "file name contained an unexpected NUL byte"

    // 0 when the error did not come from the operating system.
    int os_error() const { return os_error_; }
    std::string text() const;

private:
    int os_error_ = 0;
    std::string message_;
};

}  // namespace difrak
