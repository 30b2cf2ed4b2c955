// The time of a group that plays in step, on a clock that the test moves:
// pause, the nine rates, seeks, when a stamp is reached, running on a
// member's sound clock; and the rules a group tells its members' states and
// its steps by.
#include "engine/group_clock.h"
#include "engine/group_rules.h"
#include "fake_clock.h"
#include "kavplay.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using kavtest::FakeClock;

namespace {

constexpr int64_t kStart = 1766563200000000; // 2025-12-24 08:00 UTC
constexpr int64_t kNone = CGroupPace::kNone;

struct RateCase {
    const char* name;
    int nRate;
    int64_t llAfterSecond; // group microseconds after one second of the clock
    int64_t llUntil40ms;   // clock microseconds until 40 ms of group time
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

class GroupRate : public ::testing::TestWithParam<RateCase> {};

} // namespace

TEST_P(GroupRate, TheTimeRunsAtTheRatesPaceAndSaysWhenAStampIsReached) {
    const RateCase c = GetParam();
    FakeClock clock;
    CGroupClock group(clock);
    group.Seek(kStart);
    ASSERT_TRUE(group.SetRate(c.nRate));
    group.Pause(false);
    EXPECT_EQ(group.UntilReached(kStart + 40000), c.llUntil40ms);
    clock.Advance(c.llUntil40ms - 1);
    EXPECT_GT(group.UntilReached(kStart + 40000), 0);
    clock.Advance(1);
    EXPECT_LE(group.UntilReached(kStart + 40000), 0);
    clock.Advance(1000000 - c.llUntil40ms);
    EXPECT_EQ(group.Now(), kStart + c.llAfterSecond);
}

INSTANTIATE_TEST_SUITE_P(NineSteps, GroupRate,
                         ::testing::Values(RateCase{"EighthSpeed", -4, 125000, 320000},
                                           RateCase{"SixthSpeed", -3, 166666, 240000},
                                           RateCase{"QuarterSpeed", -2, 250000, 160000},
                                           RateCase{"HalfSpeed", -1, 500000, 80000},
                                           RateCase{"Normal", 0, 1000000, 40000},
                                           RateCase{"Twice", 1, 2000000, 20000},
                                           RateCase{"ThreeTimes", 2, 3000000, 13334},
                                           RateCase{"FourTimes", 3, 4000000, 10000},
                                           RateCase{"FiveTimes", 4, 5000000, 8000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GroupClock, PausedItStandsAndReachesNothingAheadUntilItRunsOnFromWhereItStood) {
    FakeClock clock;
    CGroupClock group(clock);
    EXPECT_TRUE(group.Paused());
    group.Seek(kStart);
    clock.Advance(5000000);
    EXPECT_EQ(group.Now(), kStart);
    EXPECT_EQ(group.UntilReached(kStart + 1), CGroupClock::kNever);
    EXPECT_EQ(group.UntilReached(kStart - 40000), -40000);
    group.Pause(false);
    clock.Advance(300000);
    group.Pause(true);
    clock.Advance(700000);
    EXPECT_EQ(group.Now(), kStart + 300000);
    group.Pause(false);
    clock.Advance(100000);
    EXPECT_EQ(group.Now(), kStart + 400000);
}

TEST(GroupClock, ARateChangeOrASeekKeepsTheTimeWhereItIsAndRunsOnFromThere) {
    FakeClock clock;
    CGroupClock group(clock);
    group.Seek(kStart);
    group.Pause(false);
    clock.Advance(1000000);
    ASSERT_TRUE(group.SetRate(4));
    EXPECT_EQ(group.Now(), kStart + 1000000);
    clock.Advance(1000000);
    EXPECT_EQ(group.Now(), kStart + 6000000);
    EXPECT_FALSE(group.SetRate(5));
    EXPECT_FALSE(group.SetRate(-5));
    EXPECT_EQ(group.Rate(), 4);
    group.Seek(kStart - 30000000);
    EXPECT_EQ(group.Now(), kStart - 30000000);
    clock.Advance(1000);
    EXPECT_EQ(group.Now(), kStart - 30000000 + 5000);
    EXPECT_FALSE(group.Paused());
}

// A member's sound clock runs 1% slow beside the group's own clock and
// stands elsewhere: while the time runs on it, the time keeps its pace; it
// changes over both ways without a jump, and a clock it does not run on
// changes nothing when dropped.
TEST(GroupClock, RunsOnAMembersSoundClockWithoutAJumpAndBackOnItsOwn) {
    FakeClock own, sound(-7000000000), other;
    CGroupClock group(own);
    group.Seek(kStart);
    group.Pause(false);
    own.Advance(500000);
    group.RunOn(&sound);
    EXPECT_EQ(group.Now(), kStart + 500000);
    for (int second = 0; second < 10; ++second) {
        own.Advance(1000000);
        sound.Advance(990000);
    }
    EXPECT_EQ(group.Now(), kStart + 500000 + 9900000);
    int64_t since = 0;
    ASSERT_TRUE(group.SinceReached(kStart + 10000000, &since));
    EXPECT_EQ(since, 400000);
    EXPECT_EQ(group.UntilReached(kStart + 10500000), 100000);
    group.Drop(&other);
    sound.Advance(10000);
    EXPECT_EQ(group.Now(), kStart + 10410000);
    group.Drop(&sound);
    EXPECT_EQ(group.Now(), kStart + 10410000);
    sound.Advance(1000000);
    own.Advance(20000);
    EXPECT_EQ(group.Now(), kStart + 10430000);
    // Paused or at another rate the sound is not at the pictures' pace.
    ASSERT_TRUE(group.SetRate(1));
    EXPECT_FALSE(group.SinceReached(kStart, &since));
    ASSERT_TRUE(group.SetRate(0));
    group.Pause(true);
    EXPECT_FALSE(group.SinceReached(kStart, &since));
}

// The source goes over to another clock and back from where it stood, each
// clock's own reading left behind.
TEST(GroupSource, GoesOverToAnotherClockAndBackFromWhereItStood) {
    FakeClock own, sound;
    CGroupSource source(own);
    const int64_t start = source.NowUs();
    source.Use(&sound);
    own.Advance(5000);
    EXPECT_EQ(source.NowUs(), start);
    sound.Advance(3000);
    EXPECT_EQ(source.NowUs(), start + 3000);
    source.Use(nullptr);
    EXPECT_EQ(source.NowUs(), start + 3000);
    own.Advance(1000);
    EXPECT_EQ(source.NowUs(), start + 4000);
}

namespace {

// A recording of 10 s from kStart, frames 40 ms apart; the picture on screen
// at `shown`, the frames taken and the one next in line around it.
SMemberStamps Member(int64_t shown, bool bGoesOn = false) {
    SMemberStamps m;
    m.llFirst = kStart;
    m.llLast = kStart + 10000000;
    m.bGoesOn = bGoesOn;
    m.llShown = shown;
    m.llTaken = shown;
    m.llBefore = shown == kNone ? kNone : shown - 40000;
    m.llInterval = 40000;
    m.llAhead = shown == kNone ? kStart : shown + 40000;
    return m;
}

struct StateCase {
    const char* name;
    SMemberStamps member;
    int64_t llNow;
    int nState;
};

void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

class GroupMemberState : public ::testing::TestWithParam<StateCase> {};

} // namespace

TEST_P(GroupMemberState, FollowsTheGroupsTimeAgainstTheMembersStamps) {
    const StateCase c = GetParam();
    EXPECT_EQ(MemberState(c.member, c.llNow), c.nState);
}

INSTANTIATE_TEST_SUITE_P(
    States, GroupMemberState,
    ::testing::Values(
        StateCase{"BeforeItsRecording", Member(kNone), kStart - 1, KV_GROUP_WAITING},
        StateCase{"AtItsFirstStamp", Member(kNone), kStart, KV_GROUP_PLAYING},
        StateCase{"OnItsPictures", Member(kStart + 4000000), kStart + 4020000, KV_GROUP_PLAYING},
        StateCase{"WithinTheGapAllowance", Member(kStart + 4000000), kStart + 5500000,
                  KV_GROUP_PLAYING},
        StateCase{"InAGapOfItsStamps", Member(kStart + 4000000), kStart + 5500001, KV_GROUP_GAP},
        StateCase{"AtItsLastStamp", Member(kStart + 10000000), kStart + 10000000, KV_GROUP_PLAYING},
        StateCase{"AfterItsLastStamp", Member(kStart + 10000000), kStart + 10000001,
                  KV_GROUP_ENDED},
        StateCase{"AfterItsLastStampWithANextRecording", Member(kStart + 10000000, true),
                  kStart + 10040000, KV_GROUP_PLAYING},
        StateCase{"LongAfterItsLastStamp", Member(kStart + 10000000), kStart + 60000000,
                  KV_GROUP_ENDED}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct StepCase {
    const char* name;
    SMemberStamps member;
    int64_t llNow;
    bool bBackward;
    int64_t llCandidate;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class GroupStepCandidate : public ::testing::TestWithParam<StepCase> {};

SMemberStamps AtKeyFrame(int64_t shown) {
    SMemberStamps m = Member(shown);
    m.llBefore = kNone; // decoded from the key frame it shows
    return m;
}

} // namespace

TEST_P(GroupStepCandidate, IsTheMembersNearestStampInTheStepsDirection) {
    const StepCase c = GetParam();
    EXPECT_EQ(StepCandidate(c.member, c.llNow, c.bBackward), c.llCandidate);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, GroupStepCandidate,
    ::testing::Values(StepCase{"ForwardTheNextFrame", Member(kStart + 80000), kStart + 80000, false,
                               kStart + 120000},
                      StepCase{"ForwardFromBetweenTwoFrames", Member(kStart + 80000),
                               kStart + 100000, false, kStart + 120000},
                      StepCase{"ForwardBeforeItsRecordingItsFirst", Member(kNone), kStart - 5000000,
                               false, kStart},
                      StepCase{"ForwardWithNothingInLineOneIntervalOn",
                               [] {
                                   SMemberStamps m = Member(kStart + 80000);
                                   m.llAhead = kNone;
                                   return m;
                               }(),
                               kStart + 80000, false, kStart + 120000},
                      StepCase{"ForwardAfterItsLastNone",
                               [] {
                                   SMemberStamps m = Member(kStart + 10000000);
                                   m.llAhead = kNone;
                                   return m;
                               }(),
                               kStart + 10000000, false, kNone},
                      StepCase{"BackTheFrameBefore", Member(kStart + 80000), kStart + 80000, true,
                               kStart + 40000},
                      StepCase{"BackFromBetweenTwoFramesThePictureShown", Member(kStart + 80000),
                               kStart + 100000, true, kStart + 80000},
                      StepCase{"BackFromAKeyFrameOneIntervalBefore", AtKeyFrame(kStart + 1000000),
                               kStart + 1000000, true, kStart + 960000},
                      StepCase{"BackBeforeItsRecordingNone", Member(kNone), kStart - 1, true,
                               kNone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GroupStep, TheNearestCandidateOfAllMembersWinsInEitherDirection) {
    const int64_t candidates[] = {kStart + 120000, kNone, kStart + 100000, kStart + 160000};
    int64_t forward = kNone, back = kNone;
    for (const int64_t c : candidates) {
        forward = NearestStep(forward, c, false);
        back = NearestStep(back, c, true);
    }
    EXPECT_EQ(forward, kStart + 100000);
    EXPECT_EQ(back, kStart + 160000);
    EXPECT_EQ(NearestStep(kNone, kNone, false), kNone);
}
