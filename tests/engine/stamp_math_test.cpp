// Differences and sums of stamps at and near the 64-bit limits.
#include "base/stamp_math.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMin = kStampMin, kMax = kStampMax;

struct DiffCase {
    int64_t later, earlier, diff;
    int seconds;
};

TEST(StampMath, DifferenceStopsAtTheLimits) {
    const DiffCase cases[] = {
        {5401999999, 1000000, 5400999999, 5400},
        {1000000, 5401999999, -5400999999, -5400},
        {kMax, kMax, 0, 0},
        {kMin, kMin, 0, 0},
        {kMax, 0, kMax, int(kMax / 1000000)},
        {0, kMin + 1, kMax, int(kMax / 1000000)},
        {kMax, -1, kMax, int(kMax / 1000000)},
        {kMax, kMin, kMax, int(kMax / 1000000)},
        {kMin, kMax, kMin, int(kMin / 1000000)},
        {kMin, 1, kMin, int(kMin / 1000000)},
        {kMin, 0, kMin, int(kMin / 1000000)},
        {-1, kMax, kMin, int(kMin / 1000000)},
        {kMax - 1, kMax, -1, 0},
        {kMin + 999999, kMin, 999999, 0},
        {kMin + 1000000, kMin, 1000000, 1},
    };
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.later << " - " << c.earlier);
        EXPECT_EQ(StampDiff(c.later, c.earlier), c.diff);
        EXPECT_EQ(SecondsBetween(c.later, c.earlier), c.seconds);
    }
}

TEST(StampMath, SumStopsAtTheLimits) {
    const struct {
        int64_t stamp, delta, sum;
    } cases[] = {
        {1000000, 40000, 1040000},
        {kMax - 40000, 40000, kMax},
        {kMax - 39999, 40000, kMax},
        {kMax, 1, kMax},
        {kMax, kMax, kMax},
        {kMax, kMin, -1},
        {kMin + 40000, -40000, kMin},
        {kMin + 39999, -40000, kMin},
        {kMin, -1, kMin},
        {kMin, kMin, kMin},
        {kMin, kMax, -1},
        {-5, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stamp << " + " << c.delta);
        EXPECT_EQ(StampAdd(c.stamp, c.delta), c.sum);
    }
}

} // namespace
