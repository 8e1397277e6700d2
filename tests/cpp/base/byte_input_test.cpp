/*
 * Tests the ByteInput helpers and the two ByteSource kinds. They use a bare stream that only
 * reads, memory and file sources that must match in size, in positioned and plain reads and in
 * seeking, and SourceView objects that read one shared source from several threads. They also
 * check the text and OS error code that come back when a file fails to open.
 */
#include "base/byte_input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/byte_source.hpp"
#include "base/source_view.hpp"
#include "helpers.hpp"

namespace difrak {
namespace {

// A stream that hands out at most three bytes per read: no seek, no size, no memory.
class Trickle final : public ByteInput {
public:
    // Overrides only read, so seek, size and remaining_memory come from ByteInput itself.
    explicit Trickle(std::string bytes) : bytes_(std::move(bytes)) {}

    std::expected<std::size_t, IoError> read(char* destination, std::size_t n) override {
        // Never more than 3 bytes, and 0 once position_ reaches the end, which callers take as end
        // of input.
        const std::size_t count = std::min({n, std::size_t{3}, bytes_.size() - position_});
        bytes_.copy(destination, count, position_);
        position_ += count;
        return count;
    }

private:
    std::string bytes_;
    std::size_t position_ = 0;
};

TEST(ByteInput, AStreamHasNoSeekSizeOrMemory) {
    Trickle stream("abcdefgh");
    EXPECT_EQ(stream.seek(0).error().text(), "the input cannot seek");
    EXPECT_EQ(stream.size().error().text(), "the input has no known size");
    EXPECT_FALSE(stream.remaining_memory().has_value());
    // The null destination is never used because read_at is expected to fail at the seek first.
    EXPECT_EQ(read_at(stream, 2, nullptr, 1).error().text(), "the input cannot seek");
}

TEST(ByteInput, ReadFullGathersShortReadsUpToTheEnd) {
    Trickle stream("abcdefgh");
    std::string got(5, '\0');
    // read_full repeats Trickle's reads until n is met: 3 + 2 = 5 bytes.
    EXPECT_EQ(read_full(stream, got.data(), got.size()).value(), 5u);
    EXPECT_EQ(got, "abcde");
    // Only 3 bytes are left, so read_full stops short and returns 3; the next call returns 0.
    EXPECT_EQ(read_full(stream, got.data(), got.size()).value(), 3u);  // the end comes first
    EXPECT_EQ(got.substr(0, 3), "fgh");
    EXPECT_EQ(read_full(stream, got.data(), got.size()).value(), 0u);
}

TEST(ByteSource, MemoryAndFileReadSeekAndSizeAlike) {
    const std::string bytes = "0123456789";
    testing::TempFile file("bytes.bin", bytes);
    auto opened = ByteSource::open_file(file.path());
    ASSERT_TRUE(opened.has_value());
    ByteSource memory = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    for (ByteSource* source : {&memory, &*opened}) {
        EXPECT_EQ(source->size().value(), 10u);
        std::string got(4, '\0');
        EXPECT_EQ(read_at(*source, 3, got.data(), got.size()).value(), 4u);
        EXPECT_EQ(got, "3456");
        // At offset 8 only "89" remains, so 2 of the 4 requested bytes come back, and 0 come back
        // at offset 10.
        EXPECT_EQ(read_at(*source, 8, got.data(), got.size()).value(), 2u);
        EXPECT_EQ(got.substr(0, 2), "89");
        EXPECT_EQ(read_at(*source, 10, got.data(), got.size()).value(), 0u);
    }
    // Memory is read in place from the current position; a file has no memory.
    ASSERT_TRUE(memory.seek(7).has_value());
    const auto rest = memory.remaining_memory();
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(std::string(rest->data(), rest->size()), "789");
    // The same pointer as the caller's buffer shows the memory is handed out without copying.
    EXPECT_EQ(rest->data(), bytes.data() + 7);
    // Seeking past the end succeeds and leaves nothing to read.
    ASSERT_TRUE(memory.seek(99).has_value());  // past the end is the end
    EXPECT_TRUE(memory.remaining_memory()->empty());
    EXPECT_FALSE(opened->remaining_memory().has_value());
}

TEST(ByteSource, PositionedReadsLeaveThePositionAlone) {
    const std::string bytes = "0123456789";
    testing::TempFile file("bytes.bin", bytes);
    auto opened = ByteSource::open_file(file.path());
    ASSERT_TRUE(opened.has_value());
    ByteSource memory = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    const struct {
        std::uint64_t at;
        std::size_t n;
        std::string expected;
    } cases[] = {{0, 4, "0123"}, {6, 4, "6789"}, {8, 4, "89"}, {9, 1, "9"}, {10, 4, ""}, {11, 4, ""},
                 {std::uint64_t{1} << 40, 4, ""}, {3, 0, ""}};
    for (ByteSource* source : {&memory, &*opened}) {
        // The position is set to 2 first so the final plain read can show that read_from left it
        // there.
        ASSERT_TRUE(source->seek(2).has_value());
        for (const auto& c : cases) {
            std::string got(c.n, '\0');
            const auto n = source->read_from(c.at, got.data(), got.size());
            ASSERT_TRUE(n.has_value()) << c.at;
            EXPECT_EQ(got.substr(0, *n), c.expected) << c.at;
        }
        // The source's own reads go on from where it stood.
        std::string next(3, '\0');
        EXPECT_EQ(source->read(next.data(), next.size()).value(), 3u);
        EXPECT_EQ(next, "234");
    }
}

TEST(SourceView, ViewsReadOneSourceFromSeveralThreadsAtOnce) {
    std::string bytes;
    // 200000 bytes cycling through 23 letters.
    for (int i = 0; i < 200000; ++i) bytes += static_cast<char>('a' + i % 23);
    testing::TempFile file("bytes.bin", bytes);
    auto opened = ByteSource::open_file(file.path());
    ASSERT_TRUE(opened.has_value());
    const ByteSource memory = ByteSource::memory(std::span(bytes.data(), bytes.size()));
    // Both sources are used only through const pointers, so each SourceView must keep its own
    // position over a source it does not change.
    for (const ByteSource* source : {&memory, static_cast<const ByteSource*>(&*opened)}) {
        // Each thread reads the whole source from its own starting point, in reads of its own
        // size, wrapping round: every byte must be the source's, whatever the others do.
        constexpr std::size_t kThreads = 4;
        std::vector<std::string> read(kThreads);
        {
            std::vector<std::jthread> threads;
            for (std::size_t t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    SourceView view(*source);
                    // Threads start at 0, 37001, 74002 and 111003, with chunks of 1000, 1333, 1666
                    // and 1999 bytes, so their reads fall at different offsets.
                    const std::size_t start = t * 37'001 % bytes.size();
                    std::string& out = read[t];
                    std::string chunk(1000 + 333 * t, '\0');
                    // A failed seek or read leaves the thread's string short, and the check after
                    // the join then fails.
                    if (!view.seek(start)) return;
                    for (;;) {
                        const auto got = view.read(chunk.data(), chunk.size());
                        if (!got || *got == 0) break;
                        out.append(chunk, 0, *got);
                    }
                    if (!view.seek(0)) return;
                    while (out.size() < bytes.size()) {
                        // The min stops the wrapped pass at exactly bytes.size() bytes in total.
                        const auto got = view.read(chunk.data(), std::min(chunk.size(), bytes.size() - out.size()));
                        if (!got || *got == 0) break;
                        out.append(chunk, 0, *got);
                    }
                });
            }
        }
        // The jthreads were joined at the end of the block above, so every string is complete
        // here. Each must be the source rotated to its start.
        for (std::size_t t = 0; t < kThreads; ++t) {
            const std::size_t start = t * 37'001 % bytes.size();
            EXPECT_EQ(read[t], bytes.substr(start) + bytes.substr(0, start)) << t;
        }
        SourceView view(*source);
        EXPECT_EQ(view.size().value(), bytes.size());
    }
}

TEST(ByteSource, OpenFailuresAreOsErrors) {
    const auto missing = ByteSource::open_file("/nonexistent/difrak/file.xy");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().os_error(), ENOENT);
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
    // The explicit length keeps the embedded NUL in the name. The name is refused with its own
    // text instead of an OS error.
    const auto nul = ByteSource::open_file(std::string("a\0b", 3));
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error().text(), "file name contained an unexpected NUL byte");
}

}  // namespace
}  // namespace difrak
