#include "activity_figure.h"

#include <gtest/gtest.h>

namespace {

// Still seconds sit at 1; a burst of large seconds stands out by its ratio;
// steps with no recorded second are -1.
TEST(ActivityFigure, ComparesEachSecondWithTheRunningMedian) {
    std::vector<std::pair<int64_t, int64_t>> seconds;
    for (int64_t s = 0; s < 100; ++s)
        seconds.emplace_back(s, 1000);
    for (int64_t s = 100; s < 110; ++s)
        seconds.emplace_back(s, 5000);
    for (int64_t s = 200; s < 210; ++s)
        seconds.emplace_back(s, 1000);
    const std::vector<float> f = ActivityFigures(seconds, 90, 10, 12);
    ASSERT_EQ(f.size(), 12u);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[1], 5.0f);
    EXPECT_FLOAT_EQ(f[2], -1.0f);
    EXPECT_FLOAT_EQ(f[11], 1.0f);
}

// The median follows the camera's level after the window has passed.
TEST(ActivityFigure, TheNormFollowsALastingChange) {
    std::vector<std::pair<int64_t, int64_t>> seconds;
    for (int64_t s = 0; s < 3 * kActivityWindow; ++s)
        seconds.emplace_back(s, s < kActivityWindow ? 1000 : 3000);
    const std::vector<float> f = ActivityFigures(seconds, kActivityWindow, kActivityWindow, 2);
    EXPECT_FLOAT_EQ(f[0], 3.0f); // the first moments of the new level stand out
    EXPECT_FLOAT_EQ(f[1], 1.0f); // a window later it is the norm
}

} // namespace
