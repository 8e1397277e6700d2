#include "model/read_error.hpp"

namespace difrak {

std::string ReadError::message() const {
    switch (kind_) {
        case Kind::Io: return io_.text();
        case Kind::Zip: return payload_;
        case Kind::Parse: return payload_;
        case Kind::UnknownFormat: return "Unknown format";
        case Kind::FileNotFoundInArchive: return "File not found in archive: " + payload_;
    }
    return payload_;
}

}  // namespace difrak
