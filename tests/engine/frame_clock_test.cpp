// The presentation clock: the next stamp carried on when no later frame is
// known, and the pair always read as one update wrote it.
#include "engine/frame_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct ClockCase {
    const char* pszName;
    std::vector<std::pair<int64_t, int64_t>> updates; // t, tn
    int64_t llCur;
    int64_t llNext;
};

class FrameClockUpdates : public ::testing::TestWithParam<ClockCase> {};

TEST_P(FrameClockUpdates, GiveThePairOfTheLastUpdate) {
    CFrameClock clock;
    for (const auto& [t, tn] : GetParam().updates)
        clock.Update(t, tn);
    int64_t cur = -1, next = -1;
    EXPECT_EQ(clock.GetFrameTimes(&cur, &next), 1);
    EXPECT_EQ(cur, GetParam().llCur);
    EXPECT_EQ(next, GetParam().llNext);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameClockUpdates,
    ::testing::Values(
        ClockCase{"LookAheadKnown", {{1000000, 1040000}}, 1000000, 1040000},
        ClockCase{"OnlyFrameCarriesTheLastInterval",
                  {{1000000, 1040000}, {1040000, 0}},
                  1040000,
                  1080000},
        ClockCase{"CarriedIntervalStaysUntilALookAheadComes",
                  {{1000000, 1040000}, {1040000, 0}, {1080000, 0}, {1120000, 1160000}},
                  1120000,
                  1160000},
        ClockCase{
            "NegativeIntervalCarriesTheFallback", {{500000, 400000}, {600000, 0}}, 600000, 750000},
        ClockCase{"FirstUpdateWithoutLookAheadCarriesNothing", {{3000000, 0}}, 3000000, 3000000},
        ClockCase{"StampZeroIsAStamp", {{0, 0}}, 0, 0},
        ClockCase{"StampsNearTheEndOfTheRangeStopAtTheLargest",
                  {{INT64_MAX - 10, INT64_MAX}, {INT64_MAX, 0}},
                  INT64_MAX,
                  INT64_MAX}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return info.param.pszName; });

TEST(FrameClock, GivesZerosUntilTheFirstUpdate) {
    CFrameClock clock;
    int64_t cur = -1, next = -1;
    EXPECT_EQ(clock.GetFrameTimes(&cur, &next), 0);
    EXPECT_EQ(cur, 0);
    EXPECT_EQ(next, 0);
}

// The reader's thread reads while the render thread updates: every pair it
// gets is one update's, never the new stamp with the old next one.
TEST(FrameClock, AReaderNeverSeesHalfAnUpdate) {
    constexpr int kUpdates = 20000;
    constexpr int64_t kStep = 40000;
    CFrameClock clock;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= kUpdates; ++i)
            clock.Update(i * kStep, (i + 1) * kStep);
        done = true;
    });
    int torn = 0;
    int64_t last = 0;
    int backwards = 0;
    while (!done) {
        int64_t cur, next;
        if (clock.GetFrameTimes(&cur, &next)) {
            torn += next - cur != kStep;
            backwards += cur < last;
            last = cur;
        }
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    int64_t cur, next;
    ASSERT_EQ(clock.GetFrameTimes(&cur, &next), 1);
    EXPECT_EQ(cur, kUpdates * kStep);
}

} // namespace
