#pragma once
// difrak: readers of one-dimensional powder diffraction files (xy, xye, csv, GSAS and Bruker RAW,
// XRDML, RASX), each giving one Pattern.
//
//     const difrak::ReadResult pattern = difrak::read("scan.xrdml");
//     if (!pattern) return report(pattern.error().message());
//     use(pattern->x, pattern->y);
//
// Every reading function returns its failure as a value: nothing in a file, however damaged,
// makes it throw or crash, and every length read from a file is checked before it sizes anything.
// This header needs only the standard library (C++23); link the target difrak::core.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace difrak {

// ---- Bytes in ------------------------------------------------------------------------------

// An I/O failure: an operating-system error number or one of the library's own texts.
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

// The one interface every reader gets its bytes through: a file, a block of memory, an archive
// entry being inflated. Failures are IoError values.
class ByteInput {
public:
    virtual ~ByteInput() = default;

    // One read request: up to n bytes, fewer at the end, 0 only at the end of the input.
    virtual std::expected<std::size_t, IoError> read(char* destination, std::size_t n) = 0;
    // Sets the absolute position, for inputs with random access (files, memory); a stream
    // returns an error.
    virtual std::expected<void, IoError> seek(std::uint64_t position);
    // Total length of the input in bytes, where it is known; an error otherwise.
    virtual std::expected<std::uint64_t, IoError> size() const;
    // For input already in memory: the bytes from the current position on, to be read in place
    // (reading them so does not move the position). Nothing for any other input.
    virtual std::optional<std::span<const char>> remaining_memory() const { return std::nullopt; }
};

// A byte source: an open file or a block of memory that is not copied. Readers take it by value
// and own it; a file is closed when its source is destroyed.
class ByteSource final : public ByteInput {
public:
    // Opens a file read-only (no creation, no truncation).
    static std::expected<ByteSource, IoError> open_file(const std::string& path);
    // A cursor over bytes the caller keeps alive for the source's lifetime; nothing is copied.
    static ByteSource memory(std::span<const char> bytes);

    ByteSource(ByteSource&& other) noexcept;
    ByteSource& operator=(ByteSource&& other) noexcept;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    ~ByteSource();

    std::expected<std::size_t, IoError> read(char* destination, std::size_t n) override;
    // Sets the absolute position; in memory, a position past the end is the end.
    std::expected<void, IoError> seek(std::uint64_t position) override;
    std::expected<std::uint64_t, IoError> size() const override;
    // For a memory source: the bytes from the current position to the end. Nothing for a file.
    std::optional<std::span<const char>> remaining_memory() const override;

private:
    ByteSource() = default;
    void close();

    int fd_ = -1;
    std::span<const char> memory_;
    std::size_t position_ = 0;  // memory sources only
};

// ---- A pattern out -------------------------------------------------------------------------

// One diffraction pattern: positions, intensities and, when the input has them, uncertainties.
struct Pattern {
    std::vector<double> x;                 // positions (2-theta, Q, ...), input order
    std::vector<double> y;                 // one intensity per position
    std::optional<std::vector<double>> e;  // absent when the input carries no uncertainties;
                                           // when present, never empty and as long as x
};

// Why a read failed: the one error type of the library, returned as a value.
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

// ---- Reading -------------------------------------------------------------------------------
// Both entry points pick a reader from the lower-cased extension of a file name:
//   xy, xye -> xy columns    csv -> csv columns    xrdml -> XRDML    rasx -> RASX
//   raw     -> Bruker RAW when a zero byte is among the first 1024 bytes, else GSAS raw
// Any other extension, or none, is UnknownFormat; no byte is read for it.

// Opens the file at `path` (an open failure is returned first, whatever the extension), then
// reads it as read_reader does with the path's file name as the hint.
ReadResult read(const std::string& path);

// Reads `source`, positioned at its start, with the reader chosen by the extension of `hint`.
// The source is taken over and released before the call returns.
ReadResult read_reader(ByteSource source, std::string_view hint);

}  // namespace difrak
