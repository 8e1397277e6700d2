/*
 * Tests the single-profile rasx reader by building Zip archives in memory with zip_builder and
 * passing their bytes through read_rasx. The tests cover which archive entry is taken as the
 * profile, how profile lines become the x and y columns, and which failures are reported with
 * which kind and message. They also check that archives written by instruments and by Python load
 * every row. Most tests loop over a table of cases and tag each assertion with the case's input,
 * so a failing row can be found. Text cases are run both stored (method 0) and deflated (method
 * 8), so both decoding paths see the same input.
 */
#include "formats/rasx/pattern.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "zip_builder.hpp"

// GCC 12 warns about members left out of a designated initializer nested in a braced list,
// although they take their default member initializers as the language says.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace difrak {
namespace {

using testing::build_zip;
using testing::crc_of;
using testing::read_text;
using testing::ZipEntry;
using V = std::vector<double>;

// Reads in-memory archive bytes through read_text under the fixed name scan.rasx; tests that need
// a path on disk call read instead.
ReadResult read_rasx(const std::string& bytes) { return read_text(bytes, "scan.rasx"); }

// A stored or deflated archive holding one profile.
std::string profile_archive(const std::string& text, std::uint16_t method = 8) {
    // Method 0 stores the text as is and the default 8 deflates it. The entry always takes the
    // exact preferred name Data0/Profile0.txt, so it is the one read whenever it can be opened.
    return build_zip({{.name = "Data0/Profile0.txt", .data = text, .method = method}});
}

// --- Choosing the entry ------------------------------------------------------------------

TEST(RasxEntry, ChoosesPreferredNameThenFirstCandidate) {
    // Each case builds an archive from names alone. Entry i holds the row "i 1", so the x read
    // back is the index of the chosen entry. For example, {"Data1/Profile0.txt",
    // "Data0/Profile0.txt"} gives x = 1, because the exact name beats archive order.
    struct Case {
        std::vector<std::string> names;
        int chosen;  // index into names, or -1 for "not found"
    };
    const std::vector<Case> cases = {
        {{"Data1/Profile0.txt", "Data0/Profile0.txt"}, 1},  // the exact name wins over order
        {{"Data0/Profile1.txt", "Data0/Profile2.txt"}, 0},  // else the first candidate
        {{"root.xml", "Scan/Run2/Profile.txt"}, 1},
        {{"Profiles/readme.txt", "Data0/Profile5.txt"}, 0},  // the marker may be in a folder
        {{"ProfileX.txt"}, 0},
        {{"Profile.txt"}, 0},
        {{"data0/profile0.txt", "PROFILE0.txt", "Data0/Profile0.TXT"}, -1},  // case matters
        {{"Data0/Profile0.txt.bak", "Data0/Profile0.txt~"}, -1},  // the suffix ends the name
        {{"Data0/Profile0.txt.bak", "Data0/Profile3.txt"}, 1},
        {{"Data0\\Profile0.txt"}, 0},  // backslashes: not the preferred name, but a candidate
        {{"Data0\\Profile0.txt", "Data0/Profile0.txt"}, 1},
        {{"Data0/Profil0.txt", "Data0/MesurementConditions0.xml", "root.xml"}, -1},
        {{"Profile"}, -1},
        {{".txt"}, -1},
        {{"Data0/Profile0.txt/"}, -1},
        {{"/Data0/Profile0.txt", "Data0/Profile0.txt "}, 0},  // not exact, but candidates
        {{}, -1},
    };
    for (const auto& c : cases) {
        std::vector<ZipEntry> entries;
        // The data come from the position, not the name, so duplicate, misspelled or backslashed
        // names still give distinct x values.
        for (std::size_t i = 0; i < c.names.size(); ++i)
            entries.push_back({.name = c.names[i], .data = std::to_string(i) + " 1\n"});
        const auto result = read_rasx(build_zip(entries));
        // An empty name list is labelled (none) so that the failure output stays readable.
        const std::string label = c.names.empty() ? "(none)" : c.names.front();
        if (c.chosen < 0) {
            // Every not-found case, including the empty archive, reports the same kind and the
            // pattern Profile*.txt, whatever names the archive holds.
            ASSERT_FALSE(result) << label;
            EXPECT_EQ(result.error().kind(), ReadError::Kind::FileNotFoundInArchive) << label;
            EXPECT_EQ(result.error().message(), "File not found in archive: Profile*.txt") << label;
        } else {
            ASSERT_TRUE(result) << label << ": " << result.error().message();
            EXPECT_EQ(result->x, V{static_cast<double>(c.chosen)}) << label;
        }
    }
}

TEST(RasxEntry, EntriesThatCannotBeOpenedAreNotCandidates) {
    const std::string preferred = "Data0/Profile0.txt";
    // blocked supplies only a method or flags, and the loop adds the preferred name and the data.
    // So the entry that would win by name is one the reader cannot open. Flag bit 0x0001 is the
    // Zip encryption bit, and methods 12 and 14 are bzip2 and LZMA, as the labels say.
    struct Case {
        const char* what;
        ZipEntry blocked;  // takes the preferred name
        bool other_candidate;
    };
    const std::vector<Case> cases = {
        {"bzip2", {.method = 12}, true},
        {"LZMA", {.method = 14}, true},
        {"encrypted", {.flags = 0x0001}, true},
        {"encrypted and stored", {.method = 0, .flags = 0x0001}, true},
        {"bzip2", {.method = 12}, false},
        {"LZMA", {.method = 14}, false},
        {"encrypted", {.flags = 0x0001}, false},
    };
    for (const auto& c : cases) {
        ZipEntry blocked = c.blocked;
        blocked.name = preferred;
        blocked.data = "1 1\n";
        std::vector<ZipEntry> entries = {blocked};
        // Data1/Profile1.txt is not the preferred name, so it is read only when the blocked entry
        // is passed over, giving x = 2.
        if (c.other_candidate) entries.push_back({.name = "Data1/Profile1.txt", .data = "2 2\n"});
        // root.xml is no candidate, so without the second profile nothing is left. The result is
        // then not-found, not an error about the entry that could not be opened.
        entries.push_back({.name = "root.xml", .data = "<x/>"});
        const auto result = read_rasx(build_zip(entries));
        if (c.other_candidate) {
            ASSERT_TRUE(result) << c.what << ": " << result.error().message();
            EXPECT_EQ(result->x, V{2}) << c.what;
        } else {
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error().message(), "File not found in archive: Profile*.txt") << c.what;
        }
    }
}

TEST(RasxEntry, DamagedLocalHeaderIsNotACandidate) {
    std::string bytes = build_zip({{.name = "Data0/Profile0.txt", .data = "1 1\n"},
                                   {.name = "Data1/Profile1.txt", .data = "2 2\n"}});
    // The archive starts with the first local header, so byte 2 lies inside its four-byte
    // signature. With it broken, the reader skips that entry instead of failing, and falls back to
    // the next candidate, giving x = 2.
    bytes[2] = 'X';  // the first local header's signature
    const auto result = read_rasx(bytes);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->x, V{2});
}

TEST(RasxEntry, NameListedTwiceReadsTheLastData) {
    // The preferred name appears twice, and the result holds both rows of the third entry, x = {3,
    // 4}. So the later listing shadows the earlier one, and the preferred name still beats the
    // Data1 candidate.
    const auto result = read_rasx(build_zip({
        {.name = "Data0/Profile0.txt", .data = "1 1\n"},
        {.name = "Data1/Profile1.txt", .data = "2 2\n"},
        {.name = "Data0/Profile0.txt", .data = "3 3\n4 4\n"},
    }));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->x, (V{3, 4}));
}

TEST(RasxEntry, NamesDecodedBeforeTheyAreCompared) {
    struct Case {
        ZipEntry entry;
        bool found;
    };
    // The first two cases spell one name in the legacy encoding, and in UTF-8 with flag 0x0800
    // set. Either is found, since both end in Profile.txt once decoded.
    const std::string utf8_name = "Daten/Pr\xC3\xBC" "fung-Profile.txt";
    const std::vector<Case> cases = {
        {{.name = "Daten/Pr\x81" "fung-Profile.txt"}, true},               // code page 437
        {{.name = utf8_name, .flags = 0x0800}, true},                       // UTF-8
        {{.name = "Data0/Profile0.t\xF8t", .flags = 0x0800}, false},        // U+FFFD, not "x"
        {{.name = "Data0/x.bin", .central_extra = testing::unicode_path_block("Data0/x.bin", "Data0/Profile0.txt")}, true},
        {{.name = "Data0/x.bin", .central_extra = testing::unicode_path_block("Data0/y.bin", "Data0/Profile0.txt")}, false},
    };
    for (const auto& c : cases) {
        ZipEntry entry = c.entry;
        entry.data = "5 6\n";
        const auto result = read_rasx(build_zip({entry}));
        // Only presence is compared here. Every entry's data is "5 6", so y = 6 is checked on top
        // wherever a profile was found.
        EXPECT_EQ(result.has_value(), c.found) << entry.name;
        if (result) {
            EXPECT_EQ(result->y, V{6});
        }
    }
}

// --- Profile text ------------------------------------------------------------------------

TEST(RasxProfile, LineRules) {
    const double inf = INFINITY;
    struct Case {
        std::string text;
        V x, y;
    };
    // A row needs two numeric fields separated by white space, and later fields are ignored. Any
    // line that does not yield two numbers is skipped rather than failing the read, so a text with
    // no valid row still succeeds with empty columns.
    const std::vector<Case> cases = {
        {"10\t100\t1\r\n10.5\t200\t1\r\n", {10, 10.5}, {100, 200}},
        {"10 100\n10.5 200\n", {10, 10.5}, {100, 200}},
        {"10 100\n10.5 200", {10, 10.5}, {100, 200}},            // no line feed at the end
        {"1 2\r3 4\r5 6\r", {1}, {2}},                           // lone CRs: one line
        {"\n\n  \t \r\n1 2\n\n\xE3\x80\x80\n3 4\n\n", {1, 3}, {2, 4}},  // blank lines add nothing
        {"1 2 x y z\n3 4 5\n", {1, 3}, {2, 4}},                  // further fields are ignored
        {"7\n1 2\n", {1}, {2}},                                  // a single field is skipped
        {"1,2\n1;2\n1, 2\n", {}, {}},                            // commas do not separate
        {"Angle\tIntensity\n# comment 1 2\n1 2\n", {1}, {2}},    // titles and comments
        {"1 2,5\n3 4\n", {3}, {4}},                              // malformed second field
        {"x 1\n1 x\n1e 2\n", {}, {}},
        {"  \t 1 \t 2 \t \n", {1}, {2}},
        {"inf -INF\nnan 1\n-0 +.5\n", {inf, NAN, -0.0}, {-inf, 1, 0.5}},
        {"\xEF\xBB\xBF" "1 2\r\n3 4\r\n", {1, 3}, {2, 4}},       // the mark at byte 0 is skipped
        {"1 2\n\xEF\xBB\xBF" "3 4\n", {1}, {2}},                 // elsewhere it is text
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "1 2\n3 4\n", {3}, {4}},
        {"1\xC2\xA0" "2\n", {1}, {2}},                           // U+00A0 is white space
        {"1\xE2\x80\x8B" "2\n", {}, {}},                         // U+200B is not
        {"", {}, {}},
        {"no data here\n", {}, {}},
    };
    for (const auto& c : cases) {
        // Each text is read stored and deflated, so the direct path and the inflating path must
        // split lines alike.
        for (std::uint16_t method : {std::uint16_t{0}, std::uint16_t{8}}) {
            const auto result = read_rasx(profile_archive(c.text, method));
            ASSERT_TRUE(result) << c.text << ": " << result.error().message();
            ASSERT_EQ(result->x.size(), c.x.size()) << c.text;
            for (std::size_t i = 0; i < c.x.size(); ++i) {
                // Bit patterns are compared so that -0 and +0 differ, which == would not catch. A
                // NaN in y is checked with isnan instead, since the text does not fix its payload
                // bits.
                EXPECT_EQ(testing::bits_of(result->x[i]), testing::bits_of(c.x[i]))
                    << c.text << " x" << i;
                if (std::isnan(c.y[i])) {
                    EXPECT_TRUE(std::isnan(result->y[i])) << c.text;
                } else {
                    EXPECT_EQ(testing::bits_of(result->y[i]), testing::bits_of(c.y[i]))
                        << c.text << " y" << i;
                }
            }
            EXPECT_EQ(result->y.size(), result->x.size());
            // Profiles from this reader never carry an error column, even when a third field is
            // present.
            EXPECT_FALSE(result->e.has_value());
        }
    }
}

TEST(RasxProfile, NaNKeepsItsSign) {
    // "-nan" must give a NaN with its sign bit set and "NaN" one without, so the sign written in
    // the text survives parsing.
    const auto result = read_rasx(profile_archive("-nan NaN\n"));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->x.size(), 1u);
    EXPECT_TRUE(std::isnan(result->x[0]) && std::signbit(result->x[0]));
    EXPECT_TRUE(std::isnan(result->y[0]) && !std::signbit(result->y[0]));
}

TEST(RasxProfile, InvalidUtf8AnywhereFails) {
    // Invalid UTF-8 fails the whole read as Io wherever it sits: in a comment line that would be
    // skipped, as the only byte, or incomplete at the end of the last line.
    for (const std::string& text : {std::string("1 2\n# \xB0" "C\n3 4\n"), std::string("\xFF"),
                                    std::string("1 2\n3 4\n5 6\xC3")}) {
        for (std::uint16_t method : {std::uint16_t{0}, std::uint16_t{8}}) {
            const auto result = read_rasx(profile_archive(text, method));
            ASSERT_FALSE(result) << text;
            EXPECT_EQ(result.error().kind(), ReadError::Kind::Io);
            EXPECT_EQ(result.error().message(), "stream did not contain valid UTF-8");
        }
    }
}

TEST(RasxProfile, LongProfileAcrossBufferBoundaries) {
    // Rows of varying width so that lines straddle the 8192-byte buffer and the inflater's
    // 64 KiB input at every offset; one very long comment line makes the line buffer grow.
    std::string text = "\xEF\xBB\xBF" "# " + std::string(30000, '-') + "\r\n";
    // x is parsed back from each row's own first field, so the expected value is the four-decimal
    // text rather than 5 + 0.01 * i computed in binary.
    V x, y;
    for (int i = 0; i < 40000; ++i) {
        char row[64];
        const int n = std::snprintf(row, sizeof row, "%.4f\t%d\t1%s\r\n", 5 + 0.01 * i,
                                    (i * 7919) % 100003, i % 3 == 0 ? "\t\t" : "");
        text.append(row, static_cast<std::size_t>(n));
        x.push_back(std::stod(std::string(row).substr(0, std::string(row).find('\t'))));
        y.push_back((i * 7919) % 100003);
    }
    for (std::uint16_t method : {std::uint16_t{0}, std::uint16_t{8}}) {
        const auto result = read_rasx(profile_archive(text, method));
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->x, x);
        EXPECT_EQ(result->y, y);
    }
}

// --- Failures ----------------------------------------------------------------------------

TEST(RasxFailures, NotAnArchive) {
    // An empty input, plain profile text and a bare local header signature all fail the same way.
    // With no end-of-central-directory record found, no entry is read.
    for (const std::string& bytes : {std::string(), std::string("10.0 100\n20.0 200\n"),
                                     std::string("PK\x03\x04", 4)}) {
        const auto result = read_rasx(bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), ReadError::Kind::Zip);
        EXPECT_EQ(result.error().message(), "invalid Zip archive: Could not find EOCD");

        testing::TempFile file("scan.rasx", bytes);  // the same through a file
        const auto from_file = read(file.path());
        ASSERT_FALSE(from_file);
        EXPECT_EQ(from_file.error().message(), "invalid Zip archive: Could not find EOCD");
    }
}

TEST(RasxFailures, DamagedArchiveStructure) {
    std::string bytes = profile_archive("1 2\n");
    // The two bytes after the EOCD signature hold this disk's number, and rfind takes the last
    // signature. Setting the low byte to 1 makes the archive claim a second disk, which is refused
    // as unsupported.
    bytes[bytes.rfind(std::string("PK\x05\x06", 4)) + 4] = 1;  // a second disk
    const auto result = read_rasx(bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ReadError::Kind::Zip);
    EXPECT_EQ(result.error().message(), "unsupported Zip archive: Support for multi-disk files is not implemented");
}

TEST(RasxFailures, DirectoryGivesAnIoTextFromTheArchiveReader) {
    testing::TempFile file("unused", "");
    // A directory named scan.rasx has the right name but cannot be read as a file. Only the start
    // and the os error suffix of the message are fixed; the text between them comes from the
    // system.
    const std::string directory = file.dir() + "/scan.rasx";
    std::filesystem::create_directory(directory);
    const auto result = read(directory);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ReadError::Kind::Zip);
    EXPECT_TRUE(result.error().message().starts_with("i/o error: ")) << result.error().message();
    EXPECT_TRUE(result.error().message().ends_with(" (os error 21)")) << result.error().message();
}

TEST(RasxFailures, DamagedProfileData) {
    const std::string text = "# header\n1 2\n3 4\n" + std::string(2000, '#') + "\n5 6\n";
    std::string flipped = text;
    // Byte 10 is the "1" of the row "1 2", so the stored bytes no longer match the CRC computed
    // over text.
    flipped[10] = '7';
    std::string broken = testing::deflate_raw(text);
    // The first byte's low three bits are the final-block bit and the block type; 0xFF sets the
    // type to the reserved value, which the inflater rejects.
    broken[0] = '\xFF';
    // The stream is cut after ten bytes, so it ends before the text it encodes is complete.
    const std::string truncated = testing::deflate_raw(text).substr(0, 10);
    struct Case {
        const char* what;
        ZipEntry entry;
        std::string message;
    };
    // entry.data stays the original text in every case. compressed overrides the bytes written,
    // and crc overrides the stated checksum, so each case damages exactly one side.
    const std::vector<Case> cases = {
        {"stored byte flipped", {.method = 0, .compressed = flipped}, "Invalid checksum"},
        {"CRC changed", {.crc = crc_of(text) ^ 0x80000000u}, "Invalid checksum"},
        {"CRC changed, stored", {.method = 0, .crc = crc_of(text) ^ 1u}, "Invalid checksum"},
        {"broken deflate data", {.compressed = broken}, "corrupt deflate stream"},
        {"deflate data cut short", {.compressed = truncated}, "corrupt deflate stream"},
    };
    for (const auto& c : cases) {
        ZipEntry entry = c.entry;
        entry.name = "Data0/Profile0.txt";
        entry.data = text;
        const auto result = read_rasx(build_zip({entry}));
        ASSERT_FALSE(result) << c.what;
        // Damaged entry contents fail as Io, with the inflater's or the checksum's own text;
        // damage to the archive structure fails as Zip.
        EXPECT_EQ(result.error().kind(), ReadError::Kind::Io) << c.what;
        EXPECT_EQ(result.error().message(), c.message) << c.what;
    }
}

TEST(RasxFailures, EveryTruncatedPrefixFails) {
    DIFRAK_REAL_FILE(path, "rasx/gsasii_Sample_Repeated_Measurement.rasx");
    const std::string bytes = testing::slurp(path);
    // The whole file must read first, or the loop would prove nothing about truncation.
    ASSERT_TRUE(read_rasx(bytes));
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        // The central directory and its end record sit at the end of a Zip file, so every cut
        // removes what the reader looks for first, and the kind is always Zip.
        const auto result = read_rasx(bytes.substr(0, length));
        ASSERT_FALSE(result) << length;
        EXPECT_TRUE(result.error().kind() == ReadError::Kind::Zip) << length << " " << result.error().message();
    }
}

// --- Files written by instruments and by Python ------------------------------------------

TEST(RasxFiles, RealFilesLoadEveryRow) {
    // Row counts and first and last points come from the files. The path reader and the in-memory
    // reader must both give them.
    struct Case {
        const char* file;
        std::size_t rows;
        double first_x, first_y, last_x, last_y;
    };
    const std::vector<Case> cases = {
        {"gsasii_Sample_Repeated_Measurement.rasx", 121, 127.4, 704, 128.0, 771},
        {"nomad_Omega-2Theta_scan_high_temperature.rasx", 1042, 44.0, 2.16424083709717, 48.9968, 0},
        {"nomad_RSM_111_sdd350_401profiles.rasx", 301, 36.544, 0, 42.544, 0},
        {"nomad_TwoTheta_scan_powder.rasx", 2726, 10.0, 170.55354309082, 119.0, 13.8521060943604},
        {"readersxrd_ZnO-ALD-training_001_1_0-000_0-000.rasx", 7001, 20.0, 253, 90.0, 15},
        {"rigakuXRD_RM20220915Si01.rasx", 2151, 8.5, 591, 30.0, 524},
    };
    for (const auto& c : cases) {
        DIFRAK_REAL_FILE(path, std::string("rasx/") + c.file);
        const std::string bytes = testing::slurp(path);
        for (const auto& result : {read(path), read_rasx(bytes)}) {
            ASSERT_TRUE(result) << c.file << ": " << result.error().message();
            ASSERT_EQ(result->x.size(), c.rows) << c.file;
            EXPECT_EQ(result->x.front(), c.first_x) << c.file;
            EXPECT_EQ(result->y.front(), c.first_y) << c.file;
            EXPECT_EQ(result->x.back(), c.last_x) << c.file;
            EXPECT_EQ(result->y.back(), c.last_y) << c.file;
            EXPECT_FALSE(result->e.has_value());
            // x must rise strictly through each profile, which breaks if rows are dropped, doubled
            // or reordered across buffers.
            for (std::size_t i = 1; i < result->x.size(); ++i)
                ASSERT_LT(result->x[i - 1], result->x[i]) << c.file << " row " << i;
        }
    }
}

TEST(RasxFiles, PythonWrittenArchives) {
    for (const char* name : {"python_zip64.rasx", "python_streamed.rasx"}) {
        // The two fixtures, named for Zip64 and streamed writing, hold 500 rows each. Row i has x
        // = 10 + 0.02 i written with four decimals and y = i^2 mod 997; for example, i = 40 gives
        // 1600 mod 997 = 603.
        const auto result = read(std::string(DIFRAK_TEST_DATA) + "/zip/" + name);
        ASSERT_TRUE(result) << name << ": " << result.error().message();
        ASSERT_EQ(result->x.size(), 500u) << name;
        for (std::size_t i = 0; i < 500; ++i) {
            char x[32];
            // The expected x is formatted to four decimals and parsed back, so it equals the
            // double the reader parses from the file's text.
            std::snprintf(x, sizeof x, "%.4f", 10 + 0.02 * static_cast<double>(i));
            ASSERT_EQ(result->x[i], std::stod(x)) << name << " " << i;
            ASSERT_EQ(result->y[i], static_cast<double>((i * i) % 997)) << name << " " << i;
        }
    }
}

}  // namespace
}  // namespace difrak
