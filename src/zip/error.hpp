#pragma once
// Failures of the archive reader, as values.
//
// Opening an archive or an entry fails with a ZipError, whose text takes one of three forms:
//   "invalid Zip archive: {detail}"      the archive is malformed
//   "unsupported Zip archive: {detail}"  the archive uses a feature this reader refuses
//   "i/o error: {text}"                  the input could not be read while reading the structure
// An "i/o error" keeps the input's IoError, so that a reader can report the operating system's
// failure as such. Reading an entry's data fails with an IoError: the input's own failure, passed
// on, or one of the entry reader's checks (entry_failures below).

#include <optional>
#include <string>
#include <string_view>

#include "base/io_error.hpp"

namespace difrak::zip {

class ZipError {
public:
    enum class Kind { Invalid, Unsupported, Io };

    static ZipError invalid(std::string_view detail);
    static ZipError unsupported(std::string_view detail);
    static ZipError io(const IoError& error);

    Kind kind() const { return kind_; }
    // The full text, with the prefix of its kind.
    const std::string& text() const { return text_; }
    // The input's failure, for Kind::Io.
    const std::optional<IoError>& io() const { return io_; }

private:
    ZipError(Kind kind, std::string text, std::optional<IoError> io = std::nullopt)
        : kind_(kind), text_(std::move(text)), io_(std::move(io)) {}

    Kind kind_;
    std::string text_;
    std::optional<IoError> io_;
};

// What reading an entry's data can fail with besides the input's own failures.
namespace entry_failures {
inline constexpr std::string_view kInvalidChecksum = "Invalid checksum";
inline constexpr std::string_view kCorruptDeflateStream = "corrupt deflate stream";
inline constexpr std::string_view kUnexpectedEnd = "unexpected end of file";  // the input shrank
}  // namespace entry_failures

// The detail texts, in one place.
namespace details {
// Invalid archives.
inline constexpr std::string_view kNoEndRecord = "Could not find EOCD";
inline constexpr std::string_view kEndCommentPastEnd = "EOCD comment exceeds file boundary";
inline constexpr std::string_view kNoCentralHeader = "No CDFH found";
inline constexpr std::string_view kBadCentralOffset = "Invalid CDFH offset in EOCD";
inline constexpr std::string_view kNoZip64EndRecord = "Could not find EOCD64";
inline constexpr std::string_view kMultiDiskLocator = "Multi-disk ZIP files are not supported";
inline constexpr std::string_view kBadLocatorOffset = "Invalid EOCD64 Locator CD offset";
inline constexpr std::string_view kZip64EndPastLocator = "EOCD64 extends beyond EOCD64 locator";
inline constexpr std::string_view kZip64ExtensiblePastEnd =
    "EOCD64 extensible data sector exceeds file boundary";
inline constexpr std::string_view kLowZip64EndSize = "Low EOCD64 record size";
inline constexpr std::string_view kZip64EntryCountMismatch =
    "Invalid EOCD64: inconsistent number of files";
inline constexpr std::string_view kMoreOnDiskThanTotal =
    "ZIP64 footer indicates more files on this disk than in the whole archive";
inline constexpr std::string_view kBadCentralDirectory =
    "Invalid central directory size or offset";
inline constexpr std::string_view kBadCentralHeader = "Invalid Central Directory header";
inline constexpr std::string_view kFieldPastEnd =
    "Variable-length field extends beyond file boundary";
inline constexpr std::string_view kAesWithoutField = "AES encryption without AES extra data field";
inline constexpr std::string_view kExtraHeaderTruncated = "Extra field header truncated";
inline constexpr std::string_view kExtraContentTruncated = "Extra field content truncated";
inline constexpr std::string_view kZip64ExtraTruncated = "ZIP64 extra field truncated";
inline constexpr std::string_view kAesExtraTruncated = "AES extra field truncated";
inline constexpr std::string_view kBadAesStrength = "Invalid AES encryption strength";
inline constexpr std::string_view kBadAesVendorVersion = "Invalid AES vendor version";
inline constexpr std::string_view kBadAesVendor = "Invalid AES vendor";
inline constexpr std::string_view kUnicodeExtraTooSmall = "Unicode extra field is too small";
inline constexpr std::string_view kInvalidUtf8 = "Invalid UTF-8";
inline constexpr std::string_view kBadLocalHeader = "Invalid local file header";
inline constexpr std::string_view kNoSuchEntry = "No entry at this position";
// "Unexpected end of {record}".
std::string unexpected_end_of(std::string_view record);

// Unsupported archives.
inline constexpr std::string_view kMultiDisk = "Support for multi-disk files is not implemented";
inline constexpr std::string_view kOversizedCentralDirectory = "Oversized central directory";
inline constexpr std::string_view kAesFieldLength =
    "AES extra data field has an unsupported length";
inline constexpr std::string_view kPasswordRequired = "Password required to decrypt file";
inline constexpr std::string_view kMethodNotSupported = "Compression method not supported";
}  // namespace details

}  // namespace difrak::zip
