#pragma once
// The error of a difrak_scans read, as a value (needs only the standard library, C++23): an I/O failure (with the operating system's
// error number when it has one) or contents that a reader refuses. A refusal keeps its parts
// apart (the format, where the reading stopped, what is wrong) and makes its message in one
// place, `message()`:
//
//   "{format}: {what} ({where})"     e.g. "gsas: BANK line without its binning (line 12)"
//
// where `where` reads "line 12", "byte 1284", "entry 'Data0/Profile0.txt'" or
// "entry 'Data0/Profile0.txt', line 3" and is left out when the error has no place.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include <difrak/bytes.hpp>
#include <difrak/measurement.hpp>

namespace difrak::scans {

// A place in the input: an archive entry (empty outside archives) and a line (from 1) or a byte
// offset (from 0) in the input or in that entry.
struct Where {
    std::string entry;
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> byte;

    static Where at_line(std::uint64_t line) { return {{}, line, {}}; }
    static Where at_byte(std::uint64_t byte) { return {{}, {}, byte}; }
    static Where in_entry(std::string entry, Where inside = {}) {
        inside.entry = std::move(entry);
        return inside;
    }

    bool empty() const { return entry.empty() && !line && !byte; }
    // "entry 'a.xml', line 3", "byte 16", ... ; empty when there is no place.
    std::string text() const;

    friend bool operator==(const Where&, const Where&) = default;
};

class ScanError {
public:
    enum class Kind {
        Io,      // opening or reading the input failed; carries the IoError
        Format,  // the contents are damaged, inconsistent or of no known format
    };

    ScanError(IoError io) : kind_(Kind::Io), io_(std::move(io)) {}  // NOLINT: implicit on purpose

    // Contents that `format`'s reader refuses: `what` is wrong at `where`.
    static ScanError format(Format format, std::string what, Where where = {}) {
        return {format, std::move(what), std::move(where)};
    }
    static ScanError at_line(Format format, std::uint64_t line, std::string what) {
        return {format, std::move(what), Where::at_line(line)};
    }
    static ScanError at_byte(Format format, std::uint64_t byte, std::string what) {
        return {format, std::move(what), Where::at_byte(byte)};
    }
    // Contents that no format's reader takes: no format and no place.
    static ScanError unrecognised(std::string what) { return {std::nullopt, std::move(what), {}}; }

    // This error, placed inside the archive entry `entry` (a reader of an archive's member
    // knows its lines or bytes; the archive's reader knows the entry). An I/O error stays.
    ScanError in_entry(std::string entry) const;

    // This error of a reader that detection chose by guess, rows of numbers and no more: its
    // message reads "the format is not recognised from the contents or the name; read as {the
    // error's own message}". An I/O error stays as it is.
    ScanError as_guess() const;

    Kind kind() const { return kind_; }
    const IoError& io() const { return io_; }
    // The refusing reader's format; none for I/O errors and unrecognised contents.
    std::optional<Format> format() const { return format_; }
    const Where& where() const { return where_; }
    const std::string& what() const { return what_; }
    bool guessed() const { return guessed_; }

    std::string message() const;

private:
    ScanError(std::optional<Format> format, std::string what, Where where)
        : kind_(Kind::Format), format_(format), what_(std::move(what)), where_(std::move(where)) {}

    Kind kind_;
    IoError io_ = IoError::custom({});
    std::optional<Format> format_;
    std::string what_;
    Where where_;
    bool guessed_ = false;
};

using ScanResult = std::expected<Measurement, ScanError>;

}  // namespace difrak::scans
