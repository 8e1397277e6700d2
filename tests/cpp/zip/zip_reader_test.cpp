/*
 * Tests the Zip reader end to end. Archives are built in memory by the test helpers or loaded from
 * fixtures, opened through MemoryInput (which can make a chosen byte range fail like a bad
 * sector), then indexed, opened entry by entry and read to the end. The tests patch fields in the
 * end records, the central directory and the local headers to check each refusal and its exact
 * error text. Entry readers are checked for CRC and DEFLATE failures, errors that persist, input
 * failures passed on, and reads on several threads through separate views of one source. The last
 * tests cut and flip every byte of sample archives and require each failure to take one of the
 * reader's error forms.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/source_view.hpp"
#include "base/utf8.hpp"
#include "helpers.hpp"
#include "base/line_reader.hpp"
#include "zip/archive.hpp"
#include "zip/names.hpp"
#include "zip_builder.hpp"

// GCC 12 warns about members left out of a designated initializer nested in a braced list,
// although they take their default member initializers as the language says.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace difrak {
namespace {

using testing::build_zip;
using testing::crc_of;
using testing::deflate_raw;
using testing::extra_block;
using testing::put16;
using testing::put32;
using testing::put64;
using testing::unicode_path_block;
using testing::ZipEntry;
using testing::ZipLayout;

// Bytes that fail to read where they lie, like a bad sector.
struct BadRange {
    // begin is the first bad byte and end is one past the last, as the overlap test in read shows.
    std::uint64_t begin, end;
};

// An archive held in memory, read through its own position. Reads that touch the bad range
// fail as a bad sector does.
class MemoryInput final : public ByteInput {
public:
    // With no bad range, every read succeeds as far as the bytes go.
    explicit MemoryInput(std::string bytes, std::optional<BadRange> bad = std::nullopt)
        : bytes_(std::move(bytes)), bad_(bad) {}

    std::expected<std::uint64_t, IoError> size() const override { return bytes_.size(); }

    // Any position is accepted, even one past the end; a read from there gives zero bytes.
    std::expected<void, IoError> seek(std::uint64_t position) override {
        position_ = position;
        return {};
    }

    std::expected<std::size_t, IoError> read(char* destination, std::size_t n) override {
        // A read fails when [position, position + n) overlaps [begin, end), even if only one
        // requested byte is bad. For example, with {1000, 1001} a 4096-byte read at 0 fails, so
        // the failure reaches any read that covers byte 1000.
        if (bad_ && position_ < bad_->end && position_ + n > bad_->begin)
            return std::unexpected(IoError::from_os(EIO));
        // At or past the end a read gives 0, which marks the end of input.
        if (position_ >= bytes_.size()) return 0;
        const std::size_t count = std::min<std::size_t>(n, bytes_.size() - position_);
        bytes_.copy(destination, count, position_);
        position_ += count;
        return count;
    }

private:
    std::string bytes_;
    std::optional<BadRange> bad_;
    // Shared by seek and read, so each read continues where the last one stopped.
    std::uint64_t position_ = 0;
};

// An archive opened over an input of its own, which lives as long as it does.
class OpenedArchive {
public:
    // input_ is declared before archive_, so it exists when Archive::open runs over it. The
    // unique_ptr keeps the input's address fixed when the OpenedArchive is moved out of
    // open_archive.
    OpenedArchive(std::string bytes, std::optional<BadRange> bad)
        : input_(std::make_unique<MemoryInput>(std::move(bytes), bad)),
          archive_(zip::Archive::open(*input_)) {}

    explicit operator bool() const { return archive_.has_value(); }
    // These dereference archive_ unchecked, so they need the bool test to have passed; error()
    // likewise needs opening to have failed.
    zip::Archive* operator->() { return &*archive_; }
    zip::Archive& operator*() { return *archive_; }
    const zip::ZipError& error() const { return archive_.error(); }

private:
    std::unique_ptr<MemoryInput> input_;
    std::expected<zip::Archive, zip::ZipError> archive_;
};

OpenedArchive open_archive(std::string bytes, std::optional<BadRange> bad = std::nullopt) {
    return OpenedArchive(std::move(bytes), bad);
}

// The text of the error that opening gives, or "ok".
std::string open_text(std::string bytes) {
    auto archive = open_archive(std::move(bytes));
    return archive ? "ok" : archive.error().text();
}

// All of an entry's data, read `chunk` bytes at a time, or the failure that ended it.
std::expected<std::string, IoError> read_all(zip::EntryReader& entry, std::size_t chunk = 8192) {
    std::string data;
    std::string buffer(chunk, '\0');
    // Reads until a read gives 0 bytes. The first failure ends the loop, and any data read before
    // it is dropped.
    for (;;) {
        auto got = entry.read(buffer.data(), buffer.size());
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return data;
        // Only the bytes the read reported are kept; the rest of buffer may hold leftovers from
        // earlier reads.
        data.append(buffer, 0, *got);
    }
}

// The data of the entry at `position`, or the text of the error that stopped it.
std::string entry_text(zip::Archive& archive, std::size_t position) {
    // The open: and read: prefixes let tests tell the two kinds of failure apart while comparing
    // plain strings.
    auto entry = archive.open_entry(position);
    if (!entry) return "open: " + entry.error().text();
    auto data = read_all(*entry);
    return data ? *data : "read: " + data.error().text();
}

// The names of the entries in index order, or the error that opening one gave.
std::vector<std::string> entry_names(zip::Archive& archive) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < archive.count(); ++i) {
        auto entry = archive.open_entry(i);
        // The name comes from the opened entry, so an entry that fails to open shows its error
        // text in place of a name.
        names.push_back(entry ? std::string(entry->name()) : "error: " + entry.error().text());
    }
    return names;
}

// Writes value little-endian over width bytes, the byte order of Zip fields. For example, 0x1234
// with width 2 writes 0x34, then 0x12.
void patch(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Searches from the back, because the end record sits at the end of the archives this is used on.
std::size_t end_record_of(const std::string& bytes) { return bytes.rfind(std::string("PK\x05\x06", 4)); }

// The first central header signature, which is where the directory starts in the archives these
// tests build.
std::size_t directory_of(const std::string& bytes) { return bytes.find(std::string("PK\x01\x02", 4)); }

// Reads a fixture from the zip folder under the test data directory.
std::string fixture(const char* name) { return testing::slurp(std::string(DIFRAK_TEST_DATA) + "/zip/" + name); }

// --- Names -------------------------------------------------------------------------------

TEST(ZipNames, CodePage437) {
    std::string all;
    for (int byte = 0x20; byte < 0x100; ++byte) all += static_cast<char>(byte);
    // The first 0x60 bytes, 0x20 to 0x7F, decode to themselves (0x20 + 0x60 = 0x80). The 128 bytes
    // from 0x80 to 0xFF map, in order, to the characters listed.
    const std::string expected =
        std::string(all, 0, 0x60) +
        "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
        "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
        "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
        "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
    EXPECT_EQ(zip::decode_cp437(all), expected);
}

TEST(ZipNames, Utf8WithReplacement) {
    const std::string bad = "\uFFFD";
    // The cases expect one U+FFFD for each started sequence cut short, and one for each byte that
    // can never begin or continue a valid sequence, such as overlong forms, surrogates and values
    // past U+10FFFF.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", "abc"},
        {"a\xFF" "b", "a" + bad + "b"},
        {"\xC3", bad},                            // cut short at the end
        {"\xC3(", bad + "("},                     // cut short by a byte that starts anew
        {"\xE2\x82", bad},                        // one replacement for the whole fragment
        {"\xE2\x82\xAC", "\u20AC"},
        {"\xED\xA0\x80", bad + bad + bad},        // a surrogate is three bad bytes
        {"\xF0\x9F\x98", bad},
        {"\xF0\x9F\x98\x80", "\U0001F600"},
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},  // past U+10FFFF
        {"\xC0\xAF", bad + bad},                  // overlong
        {"\xE0\x80\xAF", bad + bad + bad},        // overlong
        {"\xF0\x9F\x98\xE2\x82\xAC", bad + "\u20AC"},
        {"\x80\x80", bad + bad},
    };
    for (const auto& [bytes, text] : cases) {
        std::string decoded;
        append_utf8_lossy(decoded, bytes);
        EXPECT_EQ(decoded, text) << bytes;
        // Bytes count as valid UTF-8 exactly when lossy decoding leaves them unchanged, which ties
        // the two functions' rules together.
        EXPECT_EQ(is_valid_utf8(bytes), bytes == text) << bytes;
    }
}

TEST(ZipNames, FromFlagsAndUnicodePathField) {
    const std::string raw = "Pr\x81" "fung/Profile0.txt";  // 0x81 is ü in code page 437
    struct Case {
        ZipEntry entry;
        std::string expected;  // the name, or the error text of opening the archive
    };
    // Without flag 0x0800 the raw name is read as code page 437; with it, bytes that are not UTF-8
    // become U+FFFD. A matching Unicode path field overrides both.
    const std::vector<Case> cases = {
        {{.name = raw}, "Prüfung/Profile0.txt"},
        {{.name = raw, .flags = 0x0800}, "Pr\uFFFD" "fung/Profile0.txt"},
        {{.name = "Pr\xC3\xBC" "fung.txt", .flags = 0x0800}, "Prüfung.txt"},
        {{.name = raw, .central_extra = unicode_path_block(raw, "Prüfung/Profile0.txt")},
         "Prüfung/Profile0.txt"},
        {{.name = "x.txt", .central_extra = unicode_path_block("x.txt", "Ωmega.txt")}, "Ωmega.txt"},
        // The field applies over the UTF-8 flag as well.
        {{.name = "x.txt", .flags = 0x0800, .central_extra = unicode_path_block("x.txt", "y.txt")},
         "y.txt"},
        // A field whose checksum no longer matches the name is stale and ignored.
        {{.name = "x.txt", .central_extra = unicode_path_block("old.txt", "old.txt")}, "x.txt"},
        {{.name = "x.txt", .central_extra = unicode_path_block("x.txt", "y.txt", 1234)}, "x.txt"},
        // Behind other extra blocks.
        {{.name = "x.txt",
          .central_extra = extra_block(0x5455, "\x01\x00\x00\x00\x00") + unicode_path_block("x.txt", "z.txt")},
         "z.txt"},
        {{.name = "x.txt", .central_extra = extra_block(0x7075, "\x01\x00\x00")},
         "invalid Zip archive: Unicode extra field is too small"},
        {{.name = "x.txt", .central_extra = unicode_path_block("x.txt", "bad\xFF")},
         "invalid Zip archive: Invalid UTF-8"},
    };
    for (const auto& c : cases) {
        ZipEntry entry = c.entry;
        // Every case gets the same data, so only the name fields differ.
        entry.data = "payload";
        auto archive = open_archive(build_zip({entry}));
        // An expected text that is an error means opening itself must fail, since that is where
        // the names are decoded.
        if (!archive) {
            EXPECT_EQ(archive.error().text(), c.expected);
            continue;
        }
        EXPECT_EQ(entry_names(*archive), std::vector<std::string>{c.expected});
        // The index is searched by the decoded name, not by the raw bytes.
        EXPECT_EQ(archive->find(c.expected), 0u);
    }
}

// --- Index -------------------------------------------------------------------------------

TEST(ZipIndex, KeepsHeaderOrderAndFindsExactNames) {
    // a.txt is stored (method 0) among the others, and dir/ has empty data.
    auto archive = open_archive(build_zip({
        {.name = "b.txt", .data = "B"},
        {.name = "a.txt", .data = "A", .method = 0},
        {.name = "dir/", .data = ""},
        {.name = "A.txt", .data = "upper"},
    }));
    ASSERT_TRUE(archive) << archive.error().text();
    EXPECT_EQ(archive->count(), 4u);
    EXPECT_EQ(entry_names(*archive), (std::vector<std::string>{"b.txt", "a.txt", "dir/", "A.txt"}));
    // find matches whole names exactly and with case: a.txt and A.txt are separate entries, and a
    // prefix or a leading slash finds nothing.
    EXPECT_EQ(archive->find("a.txt"), 1u);
    EXPECT_EQ(archive->find("A.txt"), 3u);
    EXPECT_EQ(archive->find("a.tx"), std::nullopt);
    EXPECT_EQ(archive->find("/a.txt"), std::nullopt);
    EXPECT_EQ(entry_text(*archive, 0), "B");
    EXPECT_EQ(entry_text(*archive, 1), "A");
    EXPECT_EQ(entry_text(*archive, 2), "");
    EXPECT_EQ(entry_text(*archive, 3), "upper");
    // Positions run from 0 to count() - 1, so 4 is one past the last.
    EXPECT_FALSE(archive->open_entry(4));
}

TEST(ZipIndex, NameListedTwiceKeepsFirstPositionAndLastData) {
    auto archive = open_archive(build_zip({
        {.name = "p.txt", .data = "first"},
        {.name = "q.txt", .data = "middle"},
        {.name = "p.txt", .data = "second", .method = 0},
        {.name = "p.txt", .data = "third"},
    }));
    ASSERT_TRUE(archive) << archive.error().text();
    // Three of the four headers name p.txt, so the index holds two names. p.txt keeps the position
    // of its first header and the data of its last header, third.
    EXPECT_EQ(archive->count(), 2u);
    EXPECT_EQ(entry_names(*archive), (std::vector<std::string>{"p.txt", "q.txt"}));
    EXPECT_EQ(archive->find("p.txt"), 0u);
    EXPECT_EQ(entry_text(*archive, 0), "third");
    EXPECT_EQ(entry_text(*archive, 1), "middle");
}

TEST(ZipIndex, EmptyArchive) {
    auto archive = open_archive(build_zip({}));
    ASSERT_TRUE(archive) << archive.error().text();
    EXPECT_EQ(archive->count(), 0u);
    // Even the empty name is not found in an archive with no entries.
    EXPECT_EQ(archive->find(""), std::nullopt);
}

// --- Layouts writers produce -------------------------------------------------------------

TEST(ZipLayouts, PythonZip64Archive) {
    auto archive = open_archive(fixture("python_zip64.rasx"));
    ASSERT_TRUE(archive) << archive.error().text();
    EXPECT_EQ(entry_names(*archive),
              (std::vector<std::string>{"root.xml", "Data0/MesurementConditions0.xml",
                                        "Data0/Profile0.txt", "Data0/Stored.bin"}));
    EXPECT_EQ(entry_text(*archive, 0), "<Root/>\r\n");
    const std::string profile = entry_text(*archive, 2);
    EXPECT_EQ(profile.size(), 7471u);
    // The profile starts with a UTF-8 byte order mark, which the reader passes through as data.
    EXPECT_TRUE(profile.starts_with("\xEF\xBB\xBF" "Angle\tIntensity\tAttenuator\r\n10.0000\t0\t1\r\n"));
    EXPECT_TRUE(profile.ends_with("19.9800\t748\t1\r\n"));
    std::string all_bytes;
    // The last entry holds each byte value once, so a change to any byte would show.
    for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
    EXPECT_EQ(entry_text(*archive, 3), all_bytes);
}

TEST(ZipLayouts, PythonStreamedArchiveWithDataDescriptors) {
    const std::string bytes = fixture("python_streamed.rasx");
    ASSERT_NE(bytes.find("PK\x07\x08"), std::string::npos);  // data descriptors present
    auto archive = open_archive(bytes);
    ASSERT_TRUE(archive) << archive.error().text();
    EXPECT_EQ(entry_names(*archive),
              (std::vector<std::string>{"root.xml", "Data0/Profile0.txt", "Data0/Stored.bin"}));
    EXPECT_EQ(entry_text(*archive, 0), "<Root/>\r\n");
    EXPECT_EQ(entry_text(*archive, 1).size(), 7471u);
    EXPECT_EQ(entry_text(*archive, 2).size(), 256u);
}

TEST(ZipLayouts, BuiltZip64DescriptorsCommentsAndTrailingBytes) {
    const std::string text(20000, 'z');
    // The entries mix Zip64 fields, data descriptors and a stored entry, so every layout below is
    // read across all three kinds.
    const std::vector<ZipEntry> entries = {
        {.name = "a.txt", .data = "alpha", .zip64 = true},
        {.name = "b.txt", .data = text, .method = 0, .zip64 = true, .descriptor = true},
        {.name = "c.txt", .data = "gamma", .descriptor = true},
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"zip64", build_zip(entries, {.zip64_end = true})},
        {"comment", build_zip(entries, {.comment = "a comment"})},
        {"zip64 and comment", build_zip(entries, {.comment = "note", .zip64_end = true})},
        // An end record signature inside the comment is not taken for the real one.
        {"signature in comment", build_zip(entries, {.comment = std::string("PK\x05\x06", 4) + std::string(30, '\0')})},
        {"longest comment", build_zip(entries, {.comment = std::string(0xFFFF, 'c')})},
        {"bytes after the archive", build_zip(entries) + "trailing"},
    };
    for (const auto& c : cases) {
        auto archive = open_archive(c.bytes);
        ASSERT_TRUE(archive) << c.what << ": " << archive.error().text();
        EXPECT_EQ(entry_names(*archive), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"})) << c.what;
        EXPECT_EQ(entry_text(*archive, 0), "alpha") << c.what;
        EXPECT_EQ(entry_text(*archive, 1), text) << c.what;
        EXPECT_EQ(entry_text(*archive, 2), "gamma") << c.what;
    }
}

TEST(ZipLayouts, SmallReadRequestsGiveTheSameBytes) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += std::to_string(i * 7919 % 10007) + "\n";
    auto archive = open_archive(build_zip({{.name = "d", .data = text}, {.name = "s", .data = text, .method = 0}}));
    ASSERT_TRUE(archive);
    // Entry 0 is deflated and entry 1 is stored. Each is read with request sizes from one byte up
    // to more than the whole text, which is at most 5000 lines of 6 bytes.
    for (std::size_t position : {0u, 1u}) {
        for (std::size_t chunk : {1u, 7u, 8192u, 100000u}) {
            auto entry = archive->open_entry(position);
            ASSERT_TRUE(entry);
            auto data = read_all(*entry, chunk);
            ASSERT_TRUE(data) << data.error().text();
            EXPECT_EQ(*data, text) << position << " " << chunk;
        }
    }
}

// Deflated entries are inflated in pieces of 8, 16, 32 and then 64 KiB: lengths on either side
// of where a piece ends, read in requests smaller, equal and larger than a piece, give the
// entry's bytes and check its CRC-32 at its end.
TEST(ZipEntryData, LengthsAroundThePiecesGiveTheSameBytes) {
    std::string pattern;
    // Rows of tab-separated numbers ending in CRLF, built past 300000 bytes so that every length
    // below can be cut from them.
    for (int i = 0; pattern.size() < 300'000; ++i) pattern += std::to_string(i * 7919 % 10007) + "\t1\r\n";
    // Pieces end at 8192, 8192 + 16384 = 24576, 24576 + 32768 = 57344 and 57344 + 65536 = 122880.
    // Each is tried one byte short, exact and one byte over, along with 0, 1 and a length past
    // them all.
    for (const std::size_t length : {0u, 1u, 8191u, 8192u, 8193u, 24575u, 24576u, 24577u, 57343u, 57344u,
                                     57345u, 122879u, 122880u, 122881u, 300000u}) {
        const std::string text = pattern.substr(0, length);
        // bad has the same bytes as good, but its CRC has the lowest bit flipped, so reading it
        // through must end in a checksum failure.
        auto archive = open_archive(build_zip({{.name = "good", .data = text}, {.name = "bad", .data = text, .crc = crc_of(text) ^ 1}}));
        ASSERT_TRUE(archive);
        for (const std::size_t chunk : {1u, 4096u, 8192u, 65536u, 1u << 20}) {
            if (chunk == 1 && length > 30000) continue;  // a byte at a time: the short ones suffice
            auto good = archive->open_entry(0);
            ASSERT_TRUE(good);
            auto data = read_all(*good, chunk);
            ASSERT_TRUE(data) << length << " " << chunk << ": " << data.error().text();
            EXPECT_EQ(*data, text) << length << " " << chunk;
            auto bad = archive->open_entry(1);
            ASSERT_TRUE(bad);
            auto refused = read_all(*bad, chunk);
            ASSERT_FALSE(refused) << length << " " << chunk;
            EXPECT_EQ(refused.error().text(), "Invalid checksum") << length << " " << chunk;
        }
    }
}

// Entries opened through views of one source of their own, on several threads at once, give
// the bytes and failures the archive's own input gives.
TEST(ZipEntryData, EntriesReadAtOnceThroughViews) {
    std::vector<ZipEntry> entries;
    // Forty entries of growing size. Every fifth (i % 5 == 4) is stored and the rest are deflated,
    // and every seventh (i % 7 == 6) carries a wrong CRC; for example, entry 4 is stored and entry
    // 6 fails its checksum.
    for (int i = 0; i < 40; ++i) {
        std::string text;
        for (int row = 0; row < 500 + 97 * i; ++row) text += std::to_string(row * 31 + i) + "\t" + std::to_string(i) + "\r\n";
        ZipEntry entry{.name = "Data" + std::to_string(i) + "/Profile.txt", .data = text,
                       .method = static_cast<std::uint16_t>(i % 5 == 4 ? 0 : 8)};
        if (i % 7 == 6) entry.crc = crc_of(text) ^ 0x10;
        entries.push_back(entry);
    }
    const std::string bytes = build_zip(entries);
    // The same bytes are written to a file too, so views are tested over both a memory source and
    // a file source.
    testing::TempFile file("a.zip", bytes);
    auto opened = ByteSource::open_file(file.path());
    ASSERT_TRUE(opened);
    ByteSource memory = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    for (ByteSource* source : {&memory, &*opened}) {
        auto archive = zip::Archive::open(*source);
        ASSERT_TRUE(archive);
        std::vector<std::string> alone;
        // Reading each entry once, on this thread, through the archive's own source gives the
        // reference results.
        for (std::size_t i = 0; i < archive->count(); ++i) alone.push_back(entry_text(*archive, i));
        std::vector<std::string> together(archive->count());
        {
            // The jthreads are destroyed, and so joined, at the end of this block, so every result
            // is written before the comparison below.
            std::vector<std::jthread> threads;
            for (std::size_t t = 0; t < 3; ++t) {
                threads.emplace_back([&, t] {
                    // Each thread reads through its own SourceView of the shared source and passes
                    // it to open_entry.
                    SourceView view(*source);
                    // Thread t takes entries t, t + 3, t + 6 and so on, so no two threads write
                    // the same element of together.
                    for (std::size_t i = t; i < together.size(); i += 3) {
                        auto entry = archive->open_entry(i, view);
                        if (!entry) {
                            together[i] = "open: " + entry.error().text();
                            continue;
                        }
                        // The threads use requests of 1000, 2000 and 3000 bytes, which differ from
                        // one another and from read_all's default.
                        auto data = read_all(*entry, 1000 + 1000 * t);
                        together[i] = data ? *data : "read: " + data.error().text();
                    }
                });
            }
        }
        // The concurrent reads must match the lone reads exactly, including the checksum failures
        // of every seventh entry.
        for (std::size_t i = 0; i < alone.size(); ++i) {
            EXPECT_EQ(together[i], alone[i]) << i;
            if (i % 7 == 6) EXPECT_EQ(alone[i], "read: Invalid checksum") << i;
            else EXPECT_EQ(alone[i], entries[i].data) << i;
        }
    }
}

// --- Entries that cannot be opened -------------------------------------------------------

TEST(ZipOpenEntry, RefusesEncryptionOtherMethodsAndBadLocalHeaders) {
    // Content of an AES field: vendor version 2, vendor AE, strength 3 and real method 8, in the
    // layout the aes helper in DamagedStructureTexts builds.
    std::string aes;
    put16(aes, 2);
    aes += "AE";
    aes += '\x03';
    put16(aes, 8);
    struct Case {
        ZipEntry entry;
        std::string error;
    };
    // Encryption is reported before the method: an unsupported method with flag 0x0001 still gives
    // the password error.
    const std::vector<Case> cases = {
        {{.method = 12}, "unsupported Zip archive: Compression method not supported"},  // bzip2
        {{.method = 14}, "unsupported Zip archive: Compression method not supported"},  // LZMA
        {{.method = 93}, "unsupported Zip archive: Compression method not supported"},  // Zstandard
        {{.method = 1}, "unsupported Zip archive: Compression method not supported"},
        {{.flags = 0x0001}, "unsupported Zip archive: Password required to decrypt file"},
        {{.method = 0, .flags = 0x0001}, "unsupported Zip archive: Password required to decrypt file"},
        {{.method = 12, .flags = 0x0001}, "unsupported Zip archive: Password required to decrypt file"},
        {{.method = 99, .flags = 0x0001, .central_extra = extra_block(0x9901, aes)},
         "unsupported Zip archive: Password required to decrypt file"},
    };
    for (const auto& c : cases) {
        ZipEntry entry = c.entry;
        entry.name = "Data0/Profile0.txt";
        entry.data = "1 2\n";
        auto archive = open_archive(build_zip({entry, {.name = "ok", .data = "fine"}}));
        ASSERT_TRUE(archive) << archive.error().text();
        auto opened = archive->open_entry(0);
        ASSERT_FALSE(opened) << c.error;
        EXPECT_EQ(opened.error().text(), c.error);
        EXPECT_EQ(entry_text(*archive, 1), "fine");  // the rest of the archive still reads
    }
}

TEST(ZipOpenEntry, ChecksTheLocalHeader) {
    const std::string good = build_zip({{.name = "a.txt", .data = "alpha"}, {.name = "b.txt", .data = "beta"}});
    const std::size_t directory = directory_of(good);
    // Searching from 1 skips the first local header, which starts at 0.
    const std::size_t second_header = good.find(std::string("PK\x03\x04", 4), 1);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    {
        std::string bytes = good;
        bytes[1] = 'X';  // local signature
        cases.push_back({"signature", bytes});
    }
    {
        std::string bytes = good;
        // directory + 42 is the first central header's local-header offset field; each case below
        // points it somewhere other than the real header.
        patch(bytes, directory + 42, good.size(), 4);  // offset past the end
        cases.push_back({"offset past the end", bytes});
    }
    {
        std::string bytes = good;
        // A local header's fixed part is 30 bytes, so an offset 29 bytes before the end leaves it
        // one byte short.
        patch(bytes, directory + 42, good.size() - 29, 4);  // header cut by the end
        cases.push_back({"header cut short", bytes});
    }
    {
        std::string bytes = good;
        patch(bytes, directory + 42, second_header - 3, 4);  // not at a header
        cases.push_back({"offset inside data", bytes});
    }
    {
        std::string bytes = good;
        patch(bytes, 28, 0xFFFF, 2);  // local extra length runs past the end
        cases.push_back({"extra past the end", bytes});
    }
    {
        std::string bytes = good;
        patch(bytes, directory + 20, good.size(), 4);  // compressed size past the end
        cases.push_back({"data past the end", bytes});
    }
    for (const auto& c : cases) {
        auto archive = open_archive(c.bytes);
        // Every case still opens because the central directory is intact. The damage shows only
        // when entry 0 is opened, and entry 1 still reads.
        ASSERT_TRUE(archive) << c.what << ": " << archive.error().text();
        auto entry = archive->open_entry(0);
        ASSERT_FALSE(entry) << c.what;
        EXPECT_EQ(entry.error().text(), "invalid Zip archive: Invalid local file header") << c.what;
        EXPECT_EQ(entry_text(*archive, 1), "beta") << c.what;
    }
}

// --- Damaged data ------------------------------------------------------------------------

TEST(ZipEntryData, ChecksumAndDeflateFailures) {
    const std::string text = "10.0\t100\t1\r\n10.5\t200\t1\r\n" + std::string(3000, '#');
    const std::string compressed = deflate_raw(text);
    std::string broken = compressed;
    broken[0] = '\xFF';  // block type 3 does not exist
    // One bit of the text is flipped and given as the stored data, while the CRC stays the
    // original's.
    std::string flipped = text;
    flipped[5] ^= 0x01;
    struct Case {
        const char* what;
        ZipEntry entry;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"stored byte flipped", {.method = 0, .crc = crc_of(text), .compressed = flipped},
         "Invalid checksum"},
        {"stored CRC changed", {.method = 0, .crc = crc_of(text) ^ 1}, "Invalid checksum"},
        {"deflated CRC changed", {.crc = crc_of(text) + 1}, "Invalid checksum"},
        {"empty entry with a CRC", {.method = 0, .crc = 7}, "Invalid checksum"},
        {"deflate block type 3", {.compressed = broken}, "corrupt deflate stream"},
        {"deflate data cut short", {.compressed = compressed.substr(0, compressed.size() / 2)},
         "corrupt deflate stream"},
        {"no deflate data", {.compressed = ""}, "corrupt deflate stream"},
    };
    for (const auto& c : cases) {
        ZipEntry entry = c.entry;
        entry.name = "p.txt";
        // The empty-entry case gets no data, and the CRC-32 of nothing is 0, so its CRC of 7 must
        // fail.
        if (c.what != std::string("empty entry with a CRC")) entry.data = text;
        auto archive = open_archive(build_zip({entry}));
        ASSERT_TRUE(archive) << c.what;
        auto reader = archive->open_entry(0);
        ASSERT_TRUE(reader) << c.what;
        auto data = read_all(*reader, 1000);
        ASSERT_FALSE(data) << c.what;
        EXPECT_EQ(data.error().text(), c.error) << c.what;
        // A failed reader keeps failing.
        char byte;
        auto again = reader->read(&byte, 1);
        ASSERT_FALSE(again) << c.what;
        EXPECT_EQ(again.error().text(), c.error) << c.what;
    }
}

TEST(ZipEntryData, AnEntryIsAStreamTheLineReaderReads) {
    for (std::uint16_t method : {std::uint16_t{0}, std::uint16_t{8}}) {
        auto archive = open_archive(build_zip({{.name = "p", .data = "10 1\r\n20 2\n30 3", .method = method}}));
        ASSERT_TRUE(archive);
        auto entry = archive->open_entry(0);
        ASSERT_TRUE(entry);
        // An entry reader can only be read forward: seeking, its size and direct access to its
        // memory are all unavailable, yet LineReader still works over it.
        EXPECT_FALSE(entry->seek(0).has_value());
        EXPECT_FALSE(entry->size().has_value());
        EXPECT_FALSE(entry->remaining_memory().has_value());
        LineReader lines(*entry);
        std::vector<std::string> got;
        // next() gives nothing at the end of input, and a failed line also stops the loop.
        while (auto line = lines.next()) {
            if (!*line) break;
            got.emplace_back(**line);
        }
        // Both CRLF and LF end lines, and the last line counts even without a line ending.
        EXPECT_EQ(got, (std::vector<std::string>{"10 1", "20 2", "30 3"})) << method;
    }
}

TEST(ZipEntryData, ChecksumFailsOnlyOnTheReadThatReachesTheEnd) {
    const std::string text = "0123456789";
    auto archive = open_archive(build_zip({{.name = "s", .data = text, .method = 0, .crc = 1}}));
    ASSERT_TRUE(archive);
    auto entry = archive->open_entry(0);
    ASSERT_TRUE(entry);
    char buffer[16];
    // The 16-byte buffer takes all 10 bytes at once, and that read succeeds even though the CRC is
    // wrong.
    auto got = entry->read(buffer, sizeof buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(buffer, *got), text);
    // The next read reaches the end and reports the mismatch.
    auto end = entry->read(buffer, sizeof buffer);
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().text(), "Invalid checksum");
}

TEST(ZipEntryData, SourceFailuresArePassedOn) {
    // Data that do not compress, so that the entry reaches far before the last 64 KiB that
    // opening reads.
    std::string text;
    std::uint32_t state = 1;
    while (text.size() < 200000) {
        // The top byte of each step of a fixed linear congruential generator gives the same bytes
        // on every run.
        state = state * 1103515245u + 12345u;
        text += static_cast<char>(state >> 24);
    }
    for (std::uint16_t method : {std::uint16_t{0}, std::uint16_t{8}}) {
        const std::string bytes = build_zip({{.name = "p", .data = text, .method = method}});
        // Byte 1000 lies inside the entry's data, far from the tail that opening reads, so opening
        // succeeds and the failure comes while reading.
        auto archive = open_archive(bytes, BadRange{1000, 1001});
        ASSERT_TRUE(archive) << archive.error().text();
        auto entry = archive->open_entry(0);
        ASSERT_TRUE(entry);
        auto data = read_all(*entry, 4096);
        ASSERT_FALSE(data);
        // The input's errno and its message both come through unchanged.
        EXPECT_EQ(data.error().os_error(), EIO);
        EXPECT_EQ(data.error().text(), "Input/output error (os error 5)");
    }
}

// --- Archives that cannot be opened ------------------------------------------------------

TEST(ZipOpen, NotAnArchive) {
    // None of these holds an end record: empty input, plain text, 21 bytes (one fewer than the
    // smallest end record of 22), 22 or 100000 zero bytes, and a bare signature with nothing after
    // it.
    for (const std::string& bytes : {std::string(), std::string("10.0 100\n"), std::string(21, 'P'),
                                     std::string(22, '\0'), std::string(100000, '\0'),
                                     std::string("PK\x05\x06", 4)}) {
        EXPECT_EQ(open_text(bytes), "invalid Zip archive: Could not find EOCD") << bytes.size();
    }
    // A local header alone is not an archive either.
    const std::string archive = build_zip({{.name = "a", .data = "x"}});
    // Everything before the central directory is a local header and its data, with no directory or
    // end record.
    EXPECT_EQ(open_text(archive.substr(0, directory_of(archive))), "invalid Zip archive: Could not find EOCD");
}

TEST(ZipOpen, DamagedStructureTexts) {
    const std::vector<ZipEntry> entries = {{.name = "a.txt", .data = "alpha"}, {.name = "b.txt", .data = "beta"}};
    const std::string good = build_zip(entries);
    const std::size_t end = end_record_of(good);
    const std::size_t directory = directory_of(good);
    // The second central header, found by searching past the first.
    const std::size_t second = good.find(std::string("PK\x01\x02", 4), directory + 1);

    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    };
    std::vector<Case> cases;
    // Each case copies base, overwrites one little-endian field and records the error that opening
    // must give.
    const auto with = [&](const char* what, std::size_t at, std::uint64_t value, int width,
                          std::string error, const std::string& base) {
        std::string bytes = base;
        patch(bytes, at, value, width);
        cases.push_back({what, bytes, std::move(error)});
    };
    // Offsets from end are end-record fields: disk fields at 4, 6 and 8, directory size at 12,
    // directory offset at 16 and comment length at 20. A comment length of 10 claims bytes past
    // the file, which has no comment.
    with("comment past the end", end + 20, 10, 2, "invalid Zip archive: EOCD comment exceeds file boundary", good);
    with("disk number", end + 4, 1, 2, "unsupported Zip archive: Support for multi-disk files is not implemented", good);
    with("directory disk", end + 6, 1, 2, "unsupported Zip archive: Support for multi-disk files is not implemented", good);
    with("entries on disk", end + 8, 1, 2, "unsupported Zip archive: Support for multi-disk files is not implemented", good);
    // An offset one past the end record's start cannot hold the directory.
    with("directory offset", end + 16, end + 1, 4, "invalid Zip archive: Invalid CDFH offset in EOCD", good);
    // end - directory is the real directory size, so one more byte runs into the end record.
    with("directory size", end + 12, end - directory + 1, 4,
         "invalid Zip archive: Invalid central directory size or offset", good);
    {
        std::string bytes = good;
        // Both entry counts say 3, but the directory holds only two headers.
        patch(bytes, end + 8, 3, 2);
        patch(bytes, end + 10, 3, 2);
        cases.push_back({"more entries than fit", bytes, "invalid Zip archive: Invalid central directory size or offset"});
    }
    with("first header signature", directory, 0x12345678, 4, "invalid Zip archive: No CDFH found", good);
    with("second header signature", second, 0x12345678, 4, "invalid Zip archive: Invalid Central Directory header", good);
    // A name length of 200, at offset 28 of the second header, runs past the directory.
    with("name past the directory", second + 28, 200, 2,
         "invalid Zip archive: Variable-length field extends beyond file boundary", good);
    // A comment length of 0xFFFF, at offset 32 of the first header, runs past the directory.
    with("comment past the directory", directory + 32, 0xFFFF, 2,
         "invalid Zip archive: Variable-length field extends beyond file boundary", good);
    {
        // One entry whose directory ends early: the header claims more bytes than the size holds.
        std::string bytes = good;
        // 46 bytes of fixed header plus 3 of the 5 bytes of a.txt, with both counts set to 1, so
        // the one header the size covers is cut inside its name.
        patch(bytes, end + 12, 46 + 3, 4);
        patch(bytes, end + 8, 1, 2);
        patch(bytes, end + 10, 1, 2);
        cases.push_back({"one header cut by the size", bytes,
                         "invalid Zip archive: Variable-length field extends beyond file boundary"});
    }

    // Builds a one-entry archive whose central header carries the given extra field; the cases use
    // method 99 for AES entries.
    const auto extra_case = [&](const char* what, std::string extra, std::string error, std::uint16_t method = 8,
                                bool zip64 = false) {
        cases.push_back({what, build_zip({{.name = "x", .data = "d", .method = method, .central_extra = std::move(extra), .zip64 = zip64}}),
                         std::move(error)});
    };
    // Three bytes cannot hold an extra block's four-byte header.
    extra_case("extra header cut", "\x01\x02\x03", "invalid Zip archive: Extra field header truncated");
    // The block's four-byte header and two of its four content bytes.
    extra_case("extra content cut", extra_block(0x5455, "abcd").substr(0, 6), "invalid Zip archive: Extra field content truncated");
    extra_case("AES without its field", "", "invalid Zip archive: AES encryption without AES extra data field", 99);
    // The full AES content is 2 + 2 + 1 + 2 = 7 bytes: vendor version, vendor, strength and real
    // method 8, cut to cut bytes.
    const auto aes = [](std::uint16_t version, std::string vendor, char strength, std::size_t cut = 7) {
        std::string data;
        put16(data, version);
        data += vendor;
        data += strength;
        put16(data, 8);
        return extra_block(0x9901, data.substr(0, cut));
    };
    // Cut to 6 bytes, one short.
    extra_case("AES field short", aes(2, "AE", 1, 6), "invalid Zip archive: AES extra field truncated", 99);
    // Eight bytes of content, one more than an AES field holds.
    extra_case("AES field long", extra_block(0x9901, std::string("\x02\x00" "AE\x01\x08\x00\x00", 8)),
               "unsupported Zip archive: AES extra data field has an unsupported length", 99);
    extra_case("AES vendor version", aes(3, "AE", 1), "invalid Zip archive: Invalid AES vendor version", 99);
    extra_case("AES vendor", aes(2, "XY", 1), "invalid Zip archive: Invalid AES vendor", 99);
    extra_case("AES strength", aes(2, "AE", 4), "invalid Zip archive: Invalid AES encryption strength", 99);
    {
        // Zip64 sizes and offset announced by all-ones fields, but only 16 bytes given.
        std::string bytes = build_zip({{.name = "x", .data = "d", .zip64 = true}});
        // at is the start of the extra data: 46 bytes of fixed header, then the one-byte name x.
        const std::size_t at = directory_of(bytes) + 46 + 1;
        // The block's size field, after its two-byte id, is set to 16.
        patch(bytes, at + 2, 16, 2);
        // The 8 bytes that followed the first 16 of the block's data are removed, so the block
        // really holds 16 bytes.
        bytes.erase(at + 4 + 16, 8);
        // The header's extra length and the directory size are lowered to match (46 + 1 + 20 =
        // 67), so only the Zip64 block is short.
        patch(bytes, directory_of(bytes) + 30, 4 + 16, 2);
        patch(bytes, end_record_of(bytes) + 12, 46 + 1 + 20, 4);
        cases.push_back({"zip64 extra short", bytes, "invalid Zip archive: ZIP64 extra field truncated"});
    }

    // The Zip64 end records.
    const std::string zip64 = build_zip(entries, {.zip64_end = true});
    const std::size_t end64 = zip64.find(std::string("PK\x06\x06", 4));
    const std::size_t locator = zip64.find(std::string("PK\x06\x07", 4));
    const auto zip64_case = [&](const char* what, std::size_t at, std::uint64_t value, int width, std::string error) {
        with(what, at, value, width, std::move(error), zip64);
    };
    // Offsets from locator and end64 are fields of the Zip64 end locator and Zip64 end record;
    // each case changes one field.
    zip64_case("locator disk", locator + 4, 1, 4, "invalid Zip archive: Multi-disk ZIP files are not supported");
    zip64_case("locator disk count", locator + 16, 2, 4, "invalid Zip archive: Multi-disk ZIP files are not supported");
    // A record offset of locator + 5 points past the locator's own start.
    zip64_case("locator offset past it", locator + 8, locator + 5, 8, "invalid Zip archive: Invalid EOCD64 Locator CD offset");
    zip64_case("locator offset huge", locator + 8, ~0ull, 8, "invalid Zip archive: Invalid EOCD64 Locator CD offset");
    // The Zip64 end record's fixed part is 56 bytes, so a record starting 55 bytes before the
    // locator overlaps it by one byte.
    zip64_case("record overlapping the locator", locator + 8, locator - 55, 8,
               "invalid Zip archive: EOCD64 extends beyond EOCD64 locator");
    // One byte before the real record there is no signature.
    zip64_case("record not there", locator + 8, end64 - 1, 8, "invalid Zip archive: Could not find EOCD64");
    // The record size counts the bytes after its first 12, which is 44 here; 43 is too low, and 45
    // reaches one byte into the locator.
    zip64_case("record size low", end64 + 4, 43, 8, "invalid Zip archive: Low EOCD64 record size");
    zip64_case("record size past the locator", end64 + 4, 45, 8,
               "invalid Zip archive: EOCD64 extensible data sector exceeds file boundary");
    // The archive has 2 entries, so 3 on this disk exceeds the total and 1 falls short of it.
    zip64_case("on-disk count above total", end64 + 24, 3, 8,
               "invalid Zip archive: ZIP64 footer indicates more files on this disk than in the whole archive");
    zip64_case("on-disk count below total", end64 + 24, 1, 8,
               "unsupported Zip archive: Support for multi-disk files is not implemented");
    zip64_case("record disk", end64 + 16, 1, 4, "unsupported Zip archive: Support for multi-disk files is not implemented");
    // The end record's total of 5 disagrees with the Zip64 record's 2.
    zip64_case("count differs from the end record", end_record_of(zip64) + 10, 5, 2,
               "invalid Zip archive: Invalid EOCD64: inconsistent number of files");
    zip64_case("directory offset", end64 + 48, end64 + 1, 8, "invalid Zip archive: Invalid CDFH offset in EOCD");
    zip64_case("directory size", end64 + 40, ~0ull, 8, "invalid Zip archive: Invalid central directory size or offset");
    {
        std::string bytes = zip64;
        // Both counts at ~0 claim far more headers than the directory could hold.
        patch(bytes, end64 + 24, ~0ull, 8);
        patch(bytes, end64 + 32, ~0ull, 8);
        cases.push_back({"entry count huge", bytes, "invalid Zip archive: Invalid central directory size or offset"});
    }

    for (const auto& c : cases) EXPECT_EQ(open_text(c.bytes), c.error) << c.what;
}

TEST(ZipOpen, SourceFailuresWhileReadingTheStructure) {
    const std::string bytes = build_zip({{.name = "a", .data = "alpha"}});
    // The bad byte is placed at the start, at the archive's last byte and just inside the
    // directory, and opening must fail at each.
    for (std::uint64_t bad : {std::uint64_t{0}, std::uint64_t{bytes.size() - 1}, std::uint64_t{directory_of(bytes) + 1}}) {
        auto archive = open_archive(bytes, BadRange{bad, bad + 1});
        ASSERT_FALSE(archive) << bad;
        EXPECT_EQ(archive.error().kind(), zip::ZipError::Kind::Io);
        EXPECT_EQ(archive.error().text(), "i/o error: Input/output error (os error 5)");
        // The input's own failure is kept, errno and all, for readers to report as such.
        ASSERT_TRUE(archive.error().io().has_value()) << bad;
        EXPECT_EQ(archive.error().io()->os_error(), EIO);
    }
    // Four bytes fail for lack of an end record, not because of the input, so no I/O error is
    // kept.
    EXPECT_FALSE(open_archive("PK\x05\x06", std::nullopt).error().io().has_value());
}

// --- Hostile input -----------------------------------------------------------------------

// Opens the archive and reads every entry; returns whether everything read without error.
// Every failure must have one of the archive reader's forms.
bool read_everything(const std::string& bytes) {
    auto archive = open_archive(bytes);
    if (!archive) {
        const std::string text = archive.error().text();
        EXPECT_TRUE(text.starts_with("invalid Zip archive: ") || text.starts_with("unsupported Zip archive: "))
            << text;
        return false;
    }
    bool all_read = true;
    for (std::size_t i = 0; i < archive->count(); ++i) {
        auto entry = archive->open_entry(i);
        if (!entry) {
            const std::string text = entry.error().text();
            EXPECT_TRUE(text.starts_with("invalid Zip archive: ") || text.starts_with("unsupported Zip archive: "))
                << text;
            all_read = false;
            continue;
        }
        auto data = read_all(*entry, 4096);
        if (!data) {
            EXPECT_TRUE(data.error().text() == "Invalid checksum" || data.error().text() == "corrupt deflate stream")
                << data.error().text();
            all_read = false;
        }
    }
    return all_read;
}

// Two fixtures and a built archive with Zip64 fields, a data descriptor, a comment and Zip64 end
// records.
std::vector<std::string> sample_archives() {
    return {
        fixture("python_zip64.rasx"),
        fixture("python_streamed.rasx"),
        build_zip({{.name = "Data0/Profile0.txt", .data = "1 2\r\n3 4\r\n", .zip64 = true, .descriptor = true},
                   {.name = "s", .data = "stored", .method = 0}},
                  {.comment = "c", .zip64_end = true}),
    };
}

TEST(ZipHostile, EveryTruncatedPrefixFails) {
    for (const std::string& bytes : sample_archives()) {
        // The whole archive must read cleanly, so the failures below come from the cut alone.
        ASSERT_TRUE(read_everything(bytes));
        // Each shorter prefix, down to empty, must fail somewhere: when opening, when opening an
        // entry or when reading one.
        for (std::size_t length = 0; length < bytes.size(); ++length)
            EXPECT_FALSE(read_everything(bytes.substr(0, length))) << length;
    }
}

TEST(ZipHostile, EveryByteChangedStillEndsCleanly) {
    // Whether each change is caught depends on the byte; what matters is that every read ends
    // with data or with one of the reader's errors.
    for (const std::string& bytes : sample_archives()) {
        std::size_t failures = 0;
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            // Each byte is changed three ways: its lowest bit, its highest bit and all its bits.
            for (int mask : {0x01, 0x80, 0xFF}) {
                std::string changed = bytes;
                changed[at] = static_cast<char>(changed[at] ^ mask);
                if (!read_everything(changed)) ++failures;
            }
        }
        // Three changes per byte means that more failures than bytes is over a third caught; for
        // example, 1000 bytes give 3000 changes and need at least 1001 failures.
        EXPECT_GT(failures, bytes.size());  // most changes are caught: signatures, CRC, DEFLATE
    }
}

}  // namespace
}  // namespace difrak
