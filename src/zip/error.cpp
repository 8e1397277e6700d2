/*
 * Builds ZipError values whose text prefixes the detail with its kind. io also keeps the input's
 * IoError beside its text, and unexpected_end_of composes the detail for a truncated record.
 */
#include "zip/error.hpp"

namespace difrak::zip {

ZipError ZipError::invalid(std::string_view detail) {
    return ZipError(Kind::Invalid, "invalid Zip archive: " + std::string(detail));
}

ZipError ZipError::unsupported(std::string_view detail) {
    return ZipError(Kind::Unsupported, "unsupported Zip archive: " + std::string(detail));
}

ZipError ZipError::io(const IoError& error) {
    return ZipError(Kind::Io, "i/o error: " + error.text(), error);
}

std::string details::unexpected_end_of(std::string_view record) {
    return "Unexpected end of " + std::string(record);
}

}  // namespace difrak::zip
