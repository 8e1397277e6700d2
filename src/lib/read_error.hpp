#pragma once
// The one error type of the library and the result of a read. Readers return them as values;
// only the Python layer raises.

#include <expected>
#include <string>

#include "../base/io_error.hpp"
#include "pattern.hpp"

namespace difrak {

class ReadError {
public:
    enum class Kind {
        Io,                     // a read, seek or open failed; carries the IoError unchanged
        Zip,                    // the archive reader refused the input; carries its text
        Parse,                  // a reader's own message, shown unchanged
        UnknownFormat,          // the file name's extension names no reader
        FileNotFoundInArchive,  // the archive holds no entry the reader looks for
    };

    ReadError(IoError io) : kind_(Kind::Io), io_(std::move(io)) {}  // NOLINT: implicit on purpose

    static ReadError zip(std::string text) { return {Kind::Zip, std::move(text)}; }
    static ReadError parse(std::string message) { return {Kind::Parse, std::move(message)}; }
    static ReadError unknown_format() { return {Kind::UnknownFormat, {}}; }
    static ReadError file_not_found_in_archive(std::string name) {
        return {Kind::FileNotFoundInArchive, std::move(name)};
    }

    Kind kind() const { return kind_; }
    const IoError& io() const { return io_; }
    // The text the user sees; no kind adds a prefix of its own.
    std::string message() const;

private:
    ReadError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    IoError io_ = IoError::custom({});
    std::string payload_;
};

using ReadResult = std::expected<Pattern, ReadError>;

}  // namespace difrak
