/*
 * Checks the front end of pattern reading: the wording of each ReadError, the gap between a
 * Pattern without uncertainties and one with an empty list, and how an extension is taken from a
 * path hint. It also checks how read_text picks a reader by that extension and how read on a path
 * reports opening failures ahead of format ones. read_text takes contents plus a hint, while read
 * opens the file itself, so the disk cases mirror the in-memory ones, down to the 1024-byte raw
 * sniff.
 */
#include "front/read_pattern.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.hpp"

namespace difrak {
namespace {

using testing::read_text;
using testing::TempFile;

TEST(ReadError, MessageTexts) {
    EXPECT_EQ(ReadError::unknown_format().message(), "Unknown format");
    EXPECT_EQ(ReadError::file_not_found_in_archive("Profile*.txt").message(),
              "File not found in archive: Profile*.txt");
    EXPECT_EQ(ReadError::parse("Invalid step").message(), "Invalid step");
    EXPECT_EQ(ReadError::zip("invalid Zip archive: Could not find EOCD").message(),
              "invalid Zip archive: Could not find EOCD");
    // An Io error reads as the operating system's text followed by its error number, here 2.
    EXPECT_EQ(ReadError(IoError::from_os(2)).message(), "No such file or directory (os error 2)");
    EXPECT_EQ(ReadError(IoError::invalid_utf8()).kind(), ReadError::Kind::Io);
}

// A default Pattern leaves e as an empty optional, while one built with an empty vector holds a
// value, so readers can tell "no uncertainty column" apart from "no rows".
TEST(Pattern, AbsentAndEmptyUncertaintiesDiffer) {
    Pattern absent;
    Pattern empty{{}, {}, std::vector<double>{}};
    EXPECT_FALSE(absent.e.has_value());
    EXPECT_TRUE(empty.e.has_value());
}

TEST(Extension, FromTheLastComponentLowerCased) {
    struct Case {
        std::string hint;
        std::string extension;
    };
    // The extension is what follows the last dot of the last path component, lower-cased, after
    // skipping trailing slashes and "." components. Traces: "run1.csv//" gives "csv"; "a/b.xy/./"
    // gives "xy"; "a.xy/.." gives "" because ".." names no extension; ".xy" gives "" while "..xy"
    // gives "xy"; "dir.xy/scan" gives "". Non-ASCII bytes are kept as they are.
    const std::vector<Case> cases = {
        {"scan.XY", "xy"},         {"scan.Xye", "xye"},       {"RUN.XRDML", "xrdml"},
        {"archive.tar.rasx", "rasx"}, {"scan", ""},           {"scan.", ""},
        {".xy", ""},               {"..xy", "xy"},            {"data/run1.csv", "csv"},
        {"run1.csv/", "csv"},      {"run1.csv//", "csv"},     {"a/b.xy/.", "xy"},
        {"a/b.xy/./", "xy"},       {"a.xy/..", ""},           {"..", ""},
        {"/", ""},                 {"", ""},                  {"dir.xy/scan", ""},
        {"scan.xy~", "xy~"},       {"scan.x\xC3\x9D", "x\xC3\x9D"}, {"a.b.RAW", "raw"},
    };
    // Streaming the hint names the failing case in the report.
    for (const auto& c : cases) EXPECT_EQ(extension_of(c.hint), c.extension) << c.hint;
}

TEST(ReadReader, ChoosesTheReaderByExtension) {
    const std::string row = "10 20\n";
    // Each of these hints resolves to "xy" or "csv", whose reader turns the row "10 20" into x =
    // {10}.
    for (const char* hint : {"scan.XY", "scan.Xye", "data/run1.csv", "run1.csv/", "..xy"}) {
        auto result = read_text(row, hint);
        ASSERT_TRUE(result.has_value()) << hint;
        EXPECT_EQ(result->x, std::vector<double>{10}) << hint;
    }
    // No extension, "txt", "xy~" and non-ASCII extensions are all refused with UnknownFormat
    // before any parsing.
    for (const char* hint : {"scan", "scan.", ".xy", "notes.txt", "", "scan.x\xC3\x9D", "a.xy~"}) {
        auto result = read_text(row, hint);
        ASSERT_FALSE(result.has_value()) << hint;
        EXPECT_EQ(result.error().kind(), ReadError::Kind::UnknownFormat) << hint;
    }
}

TEST(Read, OpenComesFirst) {
    // The path ends in ".txt", which would be refused as UnknownFormat, yet the error is Io: the
    // file is opened before a reader is chosen.
    auto missing = read("/nonexistent-difrak-dir/nope.txt");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ReadError::Kind::Io);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");

    TempFile notes("notes.txt", "10 20\n");
    auto unknown = read(notes.path());
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message(), "Unknown format");

    // The length 6 keeps the embedded NUL, which std::string would otherwise cut at.
    auto nul = read(std::string("a\0b.xy", 6));
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error().kind(), ReadError::Kind::Io);
    EXPECT_EQ(nul.error().message(), "file name contained an unexpected NUL byte");

    // A "#" line followed by three columns: the third column becomes the uncertainties, e = {3}.
    TempFile scan("scan.XY", "# t\n1 2 3\n");
    auto loaded = read(scan.path());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->e, std::vector<double>{3});
}

// A directory with a known extension gets past the format choice and fails only when the reader
// reads it, with os error 21. The ".raw" route fails the same way.
TEST(Read, DirectoryGoesToTheReaderWhichFailsWithIo) {
    TempFile scan("x.txt", "");
    const std::string dir = scan.dir() + "/d.xy";
    std::filesystem::create_directory(dir);
    auto result = read(dir);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Is a directory (os error 21)");
    std::filesystem::create_directory(scan.dir() + "/d.raw");
    EXPECT_EQ(read(scan.dir() + "/d.raw").error().message(), "Is a directory (os error 21)");
}

// The raw sniff: a zero byte among the first 1024 bytes selects the binary reader.
TEST(ReadReader, RawSniffLooksAtTheFirst1024BytesOnly) {
    // True when the text reader was chosen. Any other failure means the zero byte sent the input
    // to the binary reader.
    auto is_gsas = [](const ReadResult& r) {
        // The text reader either loads or fails with its own header message.
        return r.has_value() || r.error().message() == "BANK header not found in RAW file";
    };
    // Index 1023 is the last of the first 1024 bytes, so this input counts as binary. At index
    // 1024 the zero lies outside the window, so that one counts as text.
    std::string zero_at_1023(2000, 'a');
    zero_at_1023[1023] = '\0';
    std::string zero_at_1024(2000, 'a');
    zero_at_1024[1024] = '\0';
    EXPECT_FALSE(is_gsas(read_text(zero_at_1023, "x.raw")));
    EXPECT_TRUE(is_gsas(read_text(zero_at_1024, "x.raw")));
    // Empty input holds no zero byte, so it goes to the text reader.
    EXPECT_TRUE(is_gsas(read_text("", "x.raw")));
    EXPECT_FALSE(is_gsas(read_text(std::string("abcdefghi\0", 10), "x.raw")));

    // The same boundary holds when the bytes are read from disk.
    TempFile on_disk("x.raw", zero_at_1023);
    EXPECT_FALSE(is_gsas(read(on_disk.path())));
    TempFile on_disk_late("y.raw", zero_at_1024);
    EXPECT_TRUE(is_gsas(read(on_disk_late.path())));
}

}  // namespace
}  // namespace difrak
