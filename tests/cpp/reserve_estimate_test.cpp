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

TEST(ReserveEstimate, NothingWhenTheSizeIsUnknown) {
    ReserveEstimate estimate(0);
    for (int line = 0; line < 2000; ++line) estimate.add_line(3);
    EXPECT_EQ(estimate.capacity(2000), std::nullopt);
}

}  // namespace
}  // namespace difrak
