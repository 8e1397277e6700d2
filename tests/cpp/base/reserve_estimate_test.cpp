#include "base/reserve_estimate.hpp"

#include <gtest/gtest.h>

namespace difrak {
namespace {

TEST(ReserveEstimate, OnceFromTheRateOfTheSample) {
    ReserveEstimate estimate(1'000'000);
    // 1023 lines of 9 bytes and their line feeds: not yet a sample.
    for (std::size_t count = 0; count < ReserveEstimate::kSample; ++count) {
        EXPECT_EQ(estimate.capacity(count), std::nullopt) << count;
        estimate.add_line(9);
    }
    // 1024 values in 10,240 bytes: the whole input at that rate, 10% over.
    EXPECT_EQ(estimate.capacity(1024), std::size_t{110'000});
    EXPECT_EQ(estimate.capacity(1024), std::nullopt);  // once only
    EXPECT_EQ(estimate.capacity(5000), std::nullopt);
}

TEST(ReserveEstimate, SeveralValuesPerLine) {
    ReserveEstimate estimate(81'000);
    for (int line = 0; line < 128; ++line) estimate.add_line(80);  // 10,368 bytes
    EXPECT_EQ(estimate.capacity(1280), std::size_t{11'000});       // 81,000 / 10,368 * 1280 * 1.1
}

TEST(ReserveEstimate, NothingWhenTheSizeIsUnknownOrAllIsRead) {
    ReserveEstimate unknown(0);
    for (int line = 0; line < 2000; ++line) unknown.add_line(3);
    EXPECT_EQ(unknown.capacity(2000), std::nullopt);
    ReserveEstimate whole(8000);
    whole.add_bytes(8000);
    EXPECT_EQ(whole.capacity(2000), std::nullopt);
}

TEST(ReserveEstimate, NeverMoreThanTheShortestValuesAllow) {
    // A sample of 1024 values in 2048 bytes would give 55,000 for 100,000 bytes; values of at
    // least four bytes leave room for 25,000.
    ReserveEstimate capped(100'000, 4);
    capped.add_bytes(2048);
    EXPECT_EQ(capped.capacity(1024), std::size_t{25'000});
    ReserveEstimate uncapped(100'000);
    uncapped.add_bytes(2048);
    EXPECT_EQ(uncapped.capacity(1024), std::size_t{55'000});
}

}  // namespace
}  // namespace difrak
