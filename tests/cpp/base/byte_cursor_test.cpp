/*
 * Checks ByteCursor's take, skip, position and remaining against the bytes themselves, running
 * every sequence of steps once over memory and once over a temporary file. One test mixes small
 * and large takes and skips in order; the other covers short results at the end of the input.
 */
#include "base/byte_cursor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/byte_source.hpp"
#include "helpers.hpp"

namespace difrak {
namespace {

using testing::TempFile;

// 300 KiB of bytes that differ from one offset to the next, over more than two of the cursor's
// reads from a file.
std::string pattern_bytes() {
    // 300 × 1024 = 307200 bytes.
    std::string bytes(300 * 1024, '\0');
    // The i/251 term makes the byte at i + 256 differ from the one at i (it adds 1 or 2), so a
    // read that lands a multiple of 256 off is caught. For example, i = 1 gives 7 and i = 251
    // gives 1758 & 0xFF = 222.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// The same steps on a memory source and a file source, checked against the bytes themselves.
template <typename Steps>
void on_both(const std::string& bytes, Steps steps) {
    {
        // Labels failures with the source kind, since both runs share one lambda.
        SCOPED_TRACE("memory");
        auto source = ByteSource::memory(std::span(bytes.data(), bytes.size()));
        ByteCursor in(source);
        steps(in);
    }
    {
        SCOPED_TRACE("file");
        TempFile file("bytes.bin", bytes);
        auto source = ByteSource::open_file(file.path());
        // An ASSERT here returns from on_both only, skipping the file run.
        ASSERT_TRUE(source);
        ByteCursor in(*source);
        steps(in);
    }
}

TEST(ByteCursor, TakesAndSkipsInOrderAcrossReads) {
    const std::string bytes = pattern_bytes();
    on_both(bytes, [&](ByteCursor& in) {
        std::size_t at = 0;
        // Small takes, a take larger than one read, skips that cross reads.
        const struct {
            bool skip;
            std::size_t n;
        } steps[] = {{false, 8}, {false, 4}, {true, 700}, {false, 200 * 1024}, {true, 3},
                     {false, 1}, {true, 90 * 1024}, {false, 5000}};
        for (const auto& step : steps) {
            EXPECT_EQ(in.remaining(), bytes.size() - at);
            if (step.skip) {
                const auto skipped = in.skip(step.n);
                ASSERT_TRUE(skipped);
                EXPECT_EQ(*skipped, step.n);
            } else {
                const auto taken = in.take(step.n);
                ASSERT_TRUE(taken);
                ASSERT_EQ(taken->size(), step.n);
                EXPECT_EQ(std::string_view(taken->data(), taken->size()), std::string_view(bytes).substr(at, step.n));
            }
            at += step.n;
            EXPECT_EQ(in.position(), at);
        }
    });
}

TEST(ByteCursor, TheEndGivesFewerBytes) {
    const std::string bytes = pattern_bytes().substr(0, 1000);
    on_both(bytes, [&](ByteCursor& in) {
        ASSERT_TRUE(in.skip(990));
        // Only 10 bytes remain after skipping 990, so asking for 16 returns those 10.
        const auto last = in.take(16);
        ASSERT_TRUE(last);
        EXPECT_EQ(std::string_view(last->data(), last->size()), std::string_view(bytes).substr(990));
        EXPECT_EQ(in.position(), 1000u);
        EXPECT_EQ(in.remaining(), 0u);
        // At the end, a take returns empty and a skip of UINT64_MAX returns 0 instead of failing.
        EXPECT_EQ(in.take(4)->size(), 0u);
        EXPECT_EQ(*in.skip(UINT64_MAX), 0u);
        EXPECT_EQ(in.position(), 1000u);
    });
    on_both(bytes, [&](ByteCursor& in) {
        // A skip longer than the input stops at the end and reports the 1000 bytes it actually
        // covered.
        const auto skipped = in.skip(5000);
        ASSERT_TRUE(skipped);
        EXPECT_EQ(*skipped, 1000u);
        EXPECT_EQ(in.position(), 1000u);
    });
}

}  // namespace
}  // namespace difrak
