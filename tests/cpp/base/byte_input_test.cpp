#include "base/byte_input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "base/byte_source.hpp"
#include "helpers.hpp"

namespace difrak {
namespace {

// A stream that hands out at most three bytes per read: no seek, no size, no memory.
class Trickle final : public ByteInput {
public:
    explicit Trickle(std::string bytes) : bytes_(std::move(bytes)) {}

    std::expected<std::size_t, IoError> read(char* destination, std::size_t n) override {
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
    EXPECT_EQ(read_at(stream, 2, nullptr, 1).error().text(), "the input cannot seek");
}

TEST(ByteInput, ReadFullGathersShortReadsUpToTheEnd) {
    Trickle stream("abcdefgh");
    std::string got(5, '\0');
    EXPECT_EQ(read_full(stream, got.data(), got.size()).value(), 5u);
    EXPECT_EQ(got, "abcde");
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
        EXPECT_EQ(read_at(*source, 8, got.data(), got.size()).value(), 2u);
        EXPECT_EQ(got.substr(0, 2), "89");
        EXPECT_EQ(read_at(*source, 10, got.data(), got.size()).value(), 0u);
    }
    // Memory is read in place from the current position; a file has no memory.
    ASSERT_TRUE(memory.seek(7).has_value());
    const auto rest = memory.remaining_memory();
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(std::string(rest->data(), rest->size()), "789");
    EXPECT_EQ(rest->data(), bytes.data() + 7);
    ASSERT_TRUE(memory.seek(99).has_value());  // past the end is the end
    EXPECT_TRUE(memory.remaining_memory()->empty());
    EXPECT_FALSE(opened->remaining_memory().has_value());
}

TEST(ByteSource, OpenFailuresAreOsErrors) {
    const auto missing = ByteSource::open_file("/nonexistent/difrak/file.xy");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().os_error(), ENOENT);
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
    const auto nul = ByteSource::open_file(std::string("a\0b", 3));
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error().text(), "file name contained an unexpected NUL byte");
}

}  // namespace
}  // namespace difrak
