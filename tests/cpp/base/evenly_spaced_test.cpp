/*
 * Tests for the evenly spaced sequences: each element must come from start plus step times its
 * index, with the product and the sum rounded separately. The results are compared bit for bit
 * against the helper's sequence, and the step between two ends is derived from the distance and
 * the count.
 */
#include "base/evenly_spaced.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "helpers.hpp"

namespace difrak {
namespace {

TEST(EvenlySpaced, RoundsTheProductAndTheSumApart) {
    // Where one fused multiply-add would round differently: 0.3 + 0.1 * 3 is 0.6000000000000001
    // in two roundings and 0.6 in one.
    const std::vector<double> x = evenly_spaced(0.3, 0.1, 4);
    ASSERT_EQ(x.size(), 4u);
    // Bit patterns are compared rather than values, so even a one-ulp difference in the rounding
    // fails the test.
    EXPECT_EQ(testing::bits_of(x[3]), testing::bits_of(0.6000000000000001));
    EXPECT_NE(testing::bits_of(x[3]), testing::bits_of(0.6));
    EXPECT_EQ(evenly_spaced(10.0, 0.1, 38)[37], 13.7);  // 13.700000000000001 when fused
    // The helper builds the same 200 elements independently, including a negative start, and every
    // one must match exactly.
    for (const auto& [start, step] : {std::pair{0.3, 0.02}, {0.3, 1e-5}, {5.0, 0.013}, {-2.5, 0.25}}) {
        const std::vector<double> got = evenly_spaced(start, step, 200);
        const std::vector<double> expected = testing::evenly_spaced(start, step, 200);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(testing::bits_of(got[i]), testing::bits_of(expected[i])) << start << " " << step << " " << i;
    }
    // A count of zero yields an empty vector, whatever the start and step are.
    EXPECT_TRUE(evenly_spaced(1.0, 1.0, 0).empty());
}

TEST(EvenlySpaced, BetweenTwoEnds) {
    EXPECT_EQ(evenly_spaced_between(10.0, 20.0, 11),
              (std::vector<double>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    // Descending ends give a negative step: (10 - 20) / 2 is -5, so 20, 15, 10.
    EXPECT_EQ(evenly_spaced_between(20.0, 10.0, 3), (std::vector<double>{20, 15, 10}));
    EXPECT_EQ(evenly_spaced_between(10.0, 20.0, 1), (std::vector<double>{10}));  // no step
    EXPECT_TRUE(evenly_spaced_between(10.0, 20.0, 0).empty());
    // The step is (end - start) / (n - 1.0), then the same two roundings.
    const std::vector<double> x = evenly_spaced_between(5.0, 55.0, 1000);
    // Operator== on the vectors compares the doubles exactly, with the step 50 / 999 derived from
    // the ends.
    EXPECT_EQ(x, testing::evenly_spaced(5.0, 50.0 / 999.0, 1000));
}

}  // namespace
}  // namespace difrak
