// The play rate: how much faster or slower than normal the reader goes, which
// rates it takes, the engine's extra frames, and the step mode a pause ends.
#include "stream/play_rate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RateCase {
    const char* name;
    int nRate;
    // What the reader divides its wait between two pictures by.
    double dFactor;
};

class RateFactor : public ::testing::TestWithParam<RateCase> {};

} // namespace

TEST_P(RateFactor, SlowRatesDivideAndFastRatesMultiplyThePace) {
    const RateCase c = GetParam();
    CPlayRate rate;
    ASSERT_TRUE(rate.Set(c.nRate));
    EXPECT_EQ(rate.Get(), c.nRate);
    EXPECT_DOUBLE_EQ(rate.Factor(), c.dFactor);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, RateFactor,
    ::testing::Values(RateCase{"Eighth", -4, 1.0 / 8}, RateCase{"Sixth", -3, 1.0 / 6},
                      RateCase{"Quarter", -2, 1.0 / 4}, RateCase{"Half", -1, 1.0 / 2},
                      RateCase{"Normal", 0, 1.0}, RateCase{"Twice", 1, 2.0},
                      RateCase{"FourTimes", 2, 4.0}, RateCase{"SixTimes", 3, 6.0},
                      RateCase{"EightTimes", 4, 8.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlayRate, StartsAtNormal) {
    const CPlayRate rate;
    EXPECT_EQ(rate.Get(), 0);
    EXPECT_DOUBLE_EQ(rate.Factor(), 1.0);
    EXPECT_EQ(rate.StepMode(), EStepMode::None);
}

TEST(PlayRate, RatesOutOfRangeAreRefusedAndChangeNothing) {
    CPlayRate rate;
    ASSERT_TRUE(rate.Set(2));
    for (const int bad : {CPlayRate::kMinRate - 1, CPlayRate::kMaxRate + 1, -100, 100}) {
        EXPECT_FALSE(rate.Set(bad)) << bad;
        EXPECT_EQ(rate.Get(), 2) << bad;
        EXPECT_DOUBLE_EQ(rate.Factor(), 4.0) << bad;
        EXPECT_EQ(rate.ExtraFrames(), 2) << bad;
    }
}

TEST(PlayRate, RatesFromNormalUpSetTheExtraFrames) {
    CPlayRate rate;
    for (int r = CPlayRate::kMaxRate; r >= 0; --r) {
        ASSERT_TRUE(rate.Set(r));
        EXPECT_EQ(rate.ExtraFrames(), r);
    }
}

TEST(PlayRate, SlowRatesLeaveTheExtraFramesAsTheyWere) {
    CPlayRate rate;
    ASSERT_TRUE(rate.Set(3));
    ASSERT_EQ(rate.ExtraFrames(), 3);
    for (int r = CPlayRate::kMinRate; r < 0; ++r) {
        ASSERT_TRUE(rate.Set(r));
        EXPECT_EQ(rate.ExtraFrames(), 3) << r;
    }
}

struct StepCase {
    const char* name;
    EStepMode eMode;
    bool bEnds; // whether a pause ends it
};

class StepModeEnd : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepModeEnd, APauseAfterStepsGoesBackToNormal) {
    const StepCase c = GetParam();
    CPlayRate rate;
    ASSERT_TRUE(rate.Set(1));
    ASSERT_TRUE(rate.Set(-2));
    rate.SetStepMode(c.eMode);
    EXPECT_EQ(rate.StepMode(), c.eMode);
    EXPECT_EQ(rate.EndStepMode(), c.bEnds);
    EXPECT_EQ(rate.StepMode(), EStepMode::None);
    EXPECT_EQ(rate.Get(), c.bEnds ? 0 : -2);
    EXPECT_EQ(rate.ExtraFrames(), c.bEnds ? 0 : 1);
    // Once ended there is nothing left to end.
    EXPECT_FALSE(rate.EndStepMode());
}

INSTANTIATE_TEST_SUITE_P(Modes, StepModeEnd,
                         ::testing::Values(StepCase{"NoSteps", EStepMode::None, false},
                                           StepCase{"AfterStepsForward", EStepMode::Forward, true},
                                           StepCase{"AfterAStepBack", EStepMode::Backward, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayRate, StepsChangeModeWithoutTouchingTheRate) {
    CPlayRate rate;
    ASSERT_TRUE(rate.Set(1));
    rate.SetStepMode(EStepMode::Backward);
    rate.SetStepMode(EStepMode::Forward);
    EXPECT_EQ(rate.StepMode(), EStepMode::Forward);
    EXPECT_EQ(rate.Get(), 1);
    EXPECT_DOUBLE_EQ(rate.Factor(), 2.0);
}
