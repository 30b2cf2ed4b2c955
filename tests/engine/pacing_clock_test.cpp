// The pacing clock on a clock that the test moves: when each tick is due,
// how lateness within and beyond the catch-up allowance counts, and that
// fractions of a millisecond do not add up over a run.
#include "engine/pacing_clock.h"
#include "fake_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using kavtest::FakeClock;

namespace {

constexpr int64_t kCatchUpUs = 8000;
constexpr int64_t kFrameUs = 40000;

struct LateCase {
    const char* name;
    int64_t llLateUs; // how long after it was due a tick is taken
    int64_t llNextUs; // then: until the next is due
};

class PacingLate : public ::testing::TestWithParam<LateCase> {};

} // namespace

TEST_P(PacingLate, TheNextTickIsDueOneIntervalAfterThisOneWasDueUpToTheAllowance) {
    const LateCase c = GetParam();
    FakeClock clock;
    CPacingClock pacing(kCatchUpUs, clock);
    EXPECT_EQ(pacing.UntilDue(kFrameUs), kFrameUs);
    clock.Advance(kFrameUs - 1);
    EXPECT_EQ(pacing.UntilDue(kFrameUs), 1);
    clock.Advance(1 + c.llLateUs);
    EXPECT_EQ(pacing.UntilDue(kFrameUs), -c.llLateUs);
    pacing.Tick(kFrameUs);
    EXPECT_EQ(pacing.UntilDue(kFrameUs), c.llNextUs);
}

INSTANTIATE_TEST_SUITE_P(
    Lateness, PacingLate,
    ::testing::Values(LateCase{"OnTime", 0, kFrameUs},
                      LateCase{"AMillisecondLate", 1000, kFrameUs - 1000},
                      LateCase{"AsLateAsTheAllowance", kCatchUpUs, kFrameUs - kCatchUpUs},
                      // Beyond the allowance the lost time is not made up:
                      // one tick, then the pace from the allowance before now.
                      LateCase{"JustBeyondTheAllowance", kCatchUpUs + 1, kFrameUs - kCatchUpUs},
                      LateCase{"TenFramesLate", 10 * kFrameUs, kFrameUs - kCatchUpUs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PacingClock, RestartMeasuresTheNextTickFromNow) {
    FakeClock clock;
    CPacingClock pacing(kCatchUpUs, clock);
    clock.Advance(3 * kFrameUs); // paused for three frames
    EXPECT_LT(pacing.UntilDue(kFrameUs), 0);
    pacing.Restart();
    EXPECT_EQ(pacing.UntilDue(kFrameUs), kFrameUs);
    EXPECT_EQ(pacing.UntilDue(0), 0);
}

namespace {

struct BegunCase {
    const char* name;
    int64_t llBegunLateUs; // when the tick's work began, after it was due
    int64_t llWorkUs;      // how long the work took
    int64_t llNextUs;      // then: until the next is due
};

class PacingBegun : public ::testing::TestWithParam<BegunCase> {};

} // namespace

TEST_P(PacingBegun, TheTimeATickTookIsNoLateness) {
    const BegunCase c = GetParam();
    FakeClock clock;
    CPacingClock pacing(kCatchUpUs, clock);
    clock.Advance(kFrameUs + c.llBegunLateUs);
    const int64_t began = clock.NowUs();
    clock.Advance(c.llWorkUs);
    pacing.TickBegun(kFrameUs, began);
    EXPECT_EQ(pacing.UntilDue(kFrameUs), c.llNextUs);
}

INSTANTIATE_TEST_SUITE_P(
    Work, PacingBegun,
    ::testing::Values(BegunCase{"QuickWork", 0, 10000, kFrameUs - 10000},
                      // Work longer than an interval: the next tick is
                      // already due, not pushed back by the work.
                      BegunCase{"WorkLongerThanAFrame", 0, 60000, kFrameUs - 60000},
                      BegunCase{"BegunLateWithinTheAllowance", 5000, 10000, kFrameUs - 15000},
                      // Begun beyond the allowance: measured from the
                      // allowance before it began, not from when it ended.
                      BegunCase{"BegunLateBeyondTheAllowance", 60000, 20000,
                                kFrameUs - kCatchUpUs - 20000}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct RunCase {
    const char* name;
    double fps;
    int64_t llWakeLateUs; // how late the waits end beyond what they asked
};

class PacingRun : public ::testing::TestWithParam<RunCase> {};

// Stamps as a recorder writes them: whole microseconds of frame times that
// are no whole number of them.
std::vector<int64_t> Stamps(double fps, int n) {
    std::vector<int64_t> stamps;
    for (int i = 0; i < n; ++i)
        stamps.push_back(std::llround(i * 1e6 / fps));
    return stamps;
}

} // namespace

TEST_P(PacingRun, TicksKeepTheStampsPaceExactlyOverARun) {
    // Ten minutes of ticks, each waited for in whole milliseconds, rounded
    // up, as the threads wait, and ending late: the last is still due at the
    // last stamp to the microsecond.
    const RunCase c = GetParam();
    const std::vector<int64_t> stamps = Stamps(c.fps, int(c.fps * 600));
    FakeClock clock;
    const int64_t start = clock.NowUs();
    CPacingClock pacing(kCatchUpUs, clock);
    for (size_t i = 1; i < stamps.size(); ++i) {
        const int64_t interval = stamps[i] - stamps[i - 1];
        const int64_t rest = pacing.UntilDue(interval);
        ASSERT_LE(rest, interval) << i;
        if (rest > 0)
            clock.Advance((rest + 999) / 1000 * 1000 + c.llWakeLateUs);
        ASSERT_LE(clock.NowUs() - start - stamps[i], kCatchUpUs) << i;
        pacing.Tick(interval);
    }
    EXPECT_EQ(clock.NowUs() + pacing.UntilDue(0) - start, stamps.back());
}

INSTANTIATE_TEST_SUITE_P(FrameRates, PacingRun,
                         ::testing::Values(RunCase{"25fps", 25, 0},
                                           RunCase{"29_97fps", 30000.0 / 1001, 0},
                                           RunCase{"30fps", 30, 0}, RunCase{"60fps", 60, 0},
                                           RunCase{"29_97fpsWakingLate", 30000.0 / 1001, 3000},
                                           RunCase{"60fpsWakingLate", 60, 5000}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct SlowCase {
    const char* name;
    int64_t llSlowWorkUs; // the work of the second tick, which makes the third late
};

class PacingKeptUp : public ::testing::TestWithParam<SlowCase> {};

} // namespace

// A run of ticks that find their work waiting, one of which takes long: the
// ticks after it come at once until they are back on the schedule, and from
// there on they are taken exactly when due; none is ever taken early.
TEST_P(PacingKeptUp, ATickThatFellBehindIsMadeUpInFull) {
    const SlowCase c = GetParam();
    FakeClock clock;
    const int64_t start = clock.NowUs();
    CPacingClock pacing(kCatchUpUs, clock);
    constexpr int64_t kWorkUs = 5000;
    constexpr int kTicks = 20;
    for (int tick = 1; tick <= kTicks; ++tick) {
        const int64_t rest = pacing.UntilDue(kFrameUs);
        if (rest > 0)
            clock.Advance(rest);
        const int64_t late = clock.NowUs() - start - tick * kFrameUs;
        EXPECT_GE(late, 0) << tick;
        if (tick > kTicks - 5) {
            EXPECT_EQ(late, 0) << tick;
        }
        clock.Advance(tick == 2 ? c.llSlowWorkUs : kWorkUs);
        pacing.TickKeptUp(kFrameUs);
    }
}

INSTANTIATE_TEST_SUITE_P(Behind, PacingKeptUp,
                         ::testing::Values(SlowCase{"WithinItsInterval", 30000},
                                           SlowCase{"BeyondTheAllowance", 60000},
                                           SlowCase{"ThreeFramesBehind", 146000},
                                           SlowCase{"TenFramesBehind", 440000}),
                         [](const auto& info) { return std::string(info.param.name); });
