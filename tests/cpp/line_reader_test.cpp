#include "lib/line_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.hpp"

namespace difrak {
namespace {

using Lines = std::vector<std::string>;

// Reads every line, from memory or through a real file; an error ends the list with "<error>".
Lines read_lines(const std::string& bytes, bool from_file) {
    std::optional<testing::TempFile> file;
    ByteSource source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    if (from_file) {
        file.emplace("lines.txt", bytes);
        source = std::move(*ByteSource::open_file(file->path()));
    }
    LineReader reader(std::move(source));
    Lines lines;
    for (;;) {
        auto line = reader.next();
        if (!line) {
            EXPECT_EQ(line.error().text(), "stream did not contain valid UTF-8");
            lines.push_back("<error>");
            break;
        }
        if (!*line) break;
        lines.emplace_back(**line);
    }
    return lines;
}

class LineReading : public ::testing::TestWithParam<bool> {};

TEST_P(LineReading, CutsAtLineFeedsAndDropsOneCarriageReturn) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"a", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"1 2\r3 4\n", {"1 2\r3 4"}},
        {"a\r\r\n", {"a\r"}},
        {"a\r", {"a\r"}},  // no line feed: the carriage return stays
        {"\n", {""}},
        {"\xEF\xBB\xBF" "10 20\n", {"10 20"}},           // the mark at byte 0 is skipped once
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "x", {"\xEF\xBB\xBF" "x"}},
        {"a\n\xEF\xBB\xBF" "b", {"a", "\xEF\xBB\xBF" "b"}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB", {"<error>"}},
        {"ok\n\xB0" "C\nnever", {"ok", "<error>"}},
        {"ok\nbad\xFF", {"ok", "<error>"}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_lines(c.bytes, GetParam()), c.lines) << c.bytes;
}

TEST_P(LineReading, LinesAcrossAndLongerThanTheBuffer) {
    for (std::size_t length : {8190u, 8191u, 8192u, 8193u, 20000u, 70000u}) {
        const std::string first(length, 'x');
        const std::string bytes = first + "\r\n" + "tail\n" + std::string(length, 'y');
        const Lines lines = read_lines(bytes, GetParam());
        ASSERT_EQ(lines.size(), 3u) << length;
        EXPECT_EQ(lines[0], first);
        EXPECT_EQ(lines[1], "tail");
        EXPECT_EQ(lines[2], std::string(length, 'y'));
    }
    // A carriage return and its line feed on either side of a buffer boundary, and a UTF-8
    // character split by one.
    for (std::size_t pad = 8185; pad <= 8195; ++pad) {
        const std::string bytes = std::string(pad, 'a') + "\xC3\xA9\r\nz";
        const Lines lines = read_lines(bytes, GetParam());
        ASSERT_EQ(lines.size(), 2u) << pad;
        EXPECT_EQ(lines[0], std::string(pad, 'a') + "\xC3\xA9");
        EXPECT_EQ(lines[1], "z");
    }
}

INSTANTIATE_TEST_SUITE_P(FromMemoryAndFile, LineReading, ::testing::Values(false, true));

}  // namespace
}  // namespace difrak
