#include "base/line_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "helpers.hpp"

namespace difrak {
namespace {

using Lines = std::vector<std::string>;

enum class Input { Memory, File, Stream };

// A stream (no seek, no memory) that hands out at most `chunk` bytes per request, then fails
// once `fail_at` bytes have gone out.
class ChunkStream final : public ByteInput {
public:
    ChunkStream(std::string bytes, std::size_t chunk, std::size_t fail_at = SIZE_MAX)
        : bytes_(std::move(bytes)), chunk_(chunk), fail_at_(fail_at) {}

    std::expected<std::size_t, IoError> read(char* destination, std::size_t n) override {
        if (position_ >= fail_at_) return std::unexpected(IoError::custom("stream broke"));
        const std::size_t count = std::min({n, chunk_, bytes_.size() - position_, fail_at_ - position_});
        bytes_.copy(destination, count, position_);
        position_ += count;
        return count;
    }

private:
    std::string bytes_;
    std::size_t chunk_;
    std::size_t fail_at_;
    std::size_t position_ = 0;
};

// Reads every line from memory, through a real file or from a stream of small pieces; an error
// ends the list with "<error>".
Lines read_lines(const std::string& bytes, Input input) {
    std::optional<testing::TempFile> file;
    ByteSource source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    if (input == Input::File) {
        file.emplace("lines.txt", bytes);
        source = std::move(*ByteSource::open_file(file->path()));
    }
    ChunkStream stream(bytes, 1000);
    LineReader reader = input == Input::Stream ? LineReader(stream) : LineReader(source);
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

class LineReading : public ::testing::TestWithParam<Input> {};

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

TEST_P(LineReading, BytesComeUncheckedCutByTheSameRule) {
    // Latin-1 and Shift-JIS header text, a lone continuation byte, a cut sequence at the end.
    const std::string bytes = "\xEF\xBB\xBF_USER='M\xFCller'\r\n\x93\xFA\x96{\n\x80\n\n10 20\xE2\x82";
    std::optional<testing::TempFile> file;
    ByteSource source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    if (GetParam() == Input::File) {
        file.emplace("lines.txt", bytes);
        source = std::move(*ByteSource::open_file(file->path()));
    }
    ChunkStream stream(bytes, 3);
    LineReader reader = GetParam() == Input::Stream ? LineReader(stream, false)
                                                    : LineReader(source, false);
    Lines lines;
    for (;;) {
        auto line = reader.next();
        ASSERT_TRUE(line);
        if (!*line) break;
        lines.emplace_back(**line);
    }
    EXPECT_EQ(lines, (Lines{"_USER='M\xFCller'", "\x93\xFA\x96{", "\x80", "", "10 20\xE2\x82"}));
    // The checked reading of the same bytes stops at the first line.
    EXPECT_EQ(read_lines(bytes, GetParam()), Lines{"<error>"});
}

// UTF-8 is checked over many lines at once; the lines before a bad one still come, then the
// error, wherever the bad line falls (first, last, across a buffer boundary, far in).
TEST_P(LineReading, TheLinesBeforeABadLineComeThenItsError) {
    Lines good;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        good.push_back(std::to_string(i) + (i % 3 ? " 1.5 \xC3\xA9" : " 22"));
        text += good.back() + (i % 5 ? "\n" : "\r\n");
    }
    for (const std::size_t bad : {std::size_t{0}, std::size_t{1}, std::size_t{700}, std::size_t{2999}}) {
        std::string bytes;
        Lines want;
        std::size_t start = 0;
        for (std::size_t i = 0; i < bad; ++i) {
            const std::size_t feed = text.find('\n', start);
            bytes += text.substr(start, feed + 1 - start);
            want.push_back(good[i]);
            start = feed + 1;
        }
        bytes += "1 \xE2\x82 2\n" + text.substr(start);
        want.push_back("<error>");
        EXPECT_EQ(read_lines(bytes, GetParam()), want) << bad;
    }
    EXPECT_EQ(read_lines(text, GetParam()), good);
}

INSTANTIATE_TEST_SUITE_P(FromMemoryFileAndStream, LineReading,
                         ::testing::Values(Input::Memory, Input::File, Input::Stream));

TEST(LineReadingStream, OneByteAtATimeAndFailures) {
    const std::string bytes = "\xEF\xBB\xBF" "a b\r\n\r\nc\xC3\xA9\nd";
    ChunkStream bytewise(bytes, 1);
    LineReader reader(bytewise);
    Lines lines;
    while (auto line = reader.next()) {
        if (!*line) break;
        lines.emplace_back(**line);
    }
    EXPECT_EQ(lines, (Lines{"a b", "", "c\xC3\xA9", "d"}));

    // A failing read is passed on as it is, after the lines that were complete before it.
    ChunkStream breaking("one\ntwo\nthree\n", 4, 9);
    LineReader broken(breaking);
    EXPECT_EQ(broken.next().value(), "one");
    EXPECT_EQ(broken.next().value(), "two");
    const auto failed = broken.next();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "stream broke");
}

}  // namespace
}  // namespace difrak
