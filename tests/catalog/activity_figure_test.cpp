#include "activity_figure.h"

#include <gtest/gtest.h>

namespace {

std::vector<SActivityUnit> Seconds(int64_t llFrom, int64_t llTo, int64_t llBytes) {
    std::vector<SActivityUnit> units;
    for (int64_t s = llFrom; s < llTo; ++s)
        units.push_back({s, llBytes, 1, llBytes});
    return units;
}

// Still seconds sit at 1; a burst of large seconds stands out by its ratio;
// steps with no recorded second are -1.
TEST(ActivityFigure, ComparesEachSecondWithTheRunningMedian) {
    std::vector<SActivityUnit> units = Seconds(0, 100, 1000);
    for (const auto& u : Seconds(100, 110, 5000))
        units.push_back(u);
    for (const auto& u : Seconds(200, 210, 1000))
        units.push_back(u);
    const std::vector<float> f = ActivityFigures(units, 1, 90, 10, 12);
    ASSERT_EQ(f.size(), 12u);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[1], 5.0f);
    EXPECT_FLOAT_EQ(f[2], -1.0f);
    EXPECT_FLOAT_EQ(f[11], 1.0f);
}

// The median follows the camera's level after the window has passed.
TEST(ActivityFigure, TheNormFollowsALastingChange) {
    std::vector<SActivityUnit> units = Seconds(0, kActivityWindow, 1000);
    for (const auto& u : Seconds(kActivityWindow, 3 * kActivityWindow, 3000))
        units.push_back(u);
    const std::vector<float> f = ActivityFigures(units, 1, kActivityWindow, kActivityWindow, 2);
    EXPECT_FLOAT_EQ(f[0], 3.0f); // the first moments of the new level stand out
    EXPECT_FLOAT_EQ(f[1], 1.0f); // a window later it is the norm
}

// Longer units weigh their busiest second against the usual bytes per
// second, so a minute with one busy second stands out as that second does.
TEST(ActivityFigure, LongerUnitsShowTheirBusiestSecond) {
    std::vector<SActivityUnit> minutes;
    for (int64_t m = 0; m < 100; ++m)
        minutes.push_back({m * 60, 60 * 1000, 60, m == 50 ? 4000 : 1000});
    const std::vector<float> f = ActivityFigures(minutes, 60, 0, 600, 10);
    EXPECT_FLOAT_EQ(f[4], 1.0f);
    EXPECT_FLOAT_EQ(f[5], 4.0f);
    EXPECT_EQ(ActivitySpanFor(1), 1);
    EXPECT_EQ(ActivitySpanFor(90), 1);
    EXPECT_EQ(ActivitySpanFor(600), 60);
    EXPECT_EQ(ActivitySpanFor(7200), 3600);
}

} // namespace
