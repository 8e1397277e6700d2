#include "error.hpp"

namespace difrak::zip {

IoFailure IoFailure::invalid_checksum() {
    return {Kind::InvalidData, 0, "Invalid checksum"};
}

IoFailure IoFailure::corrupt_deflate_stream() {
    return {Kind::InvalidInput, 0, "corrupt deflate stream"};
}

IoFailure IoFailure::unexpected_end() {
    return {Kind::InvalidData, 0, "unexpected end of file"};
}

ZipError ZipError::invalid(std::string_view detail) {
    return {Kind::Invalid, std::string(detail)};
}

ZipError ZipError::unsupported(std::string_view detail) {
    return {Kind::Unsupported, std::string(detail)};
}

ZipError ZipError::io(IoFailure failure) {
    ZipError error(Kind::Io, failure.text);
    error.io_ = std::move(failure);
    return error;
}

std::string ZipError::text() const {
    switch (kind_) {
        case Kind::Invalid: return "invalid Zip archive: " + detail_;
        case Kind::Unsupported: return "unsupported Zip archive: " + detail_;
        case Kind::Io: return "i/o error: " + detail_;
    }
    return detail_;
}

std::string details::unexpected_end_of(std::string_view record) {
    return "Unexpected end of " + std::string(record);
}

}  // namespace difrak::zip
