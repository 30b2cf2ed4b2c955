// The decisions of exact frame steps: where the picture on screen lies
// against a key-frame group, and which picture a step back or forward shows.
#include "stream/step_placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t kKey = 5000000; // the key picture of the group under test
constexpr int64_t kTick = 40000;  // 25 pictures a second

// A group of four pictures at kKey + 0..3 ticks, at file bytes 1000..2000,
// whose decode has seen the pictures come out in `order` (empty: no decode yet).
SGroupLayout Group(std::vector<int64_t> order = {}) {
    SGroupLayout group;
    group.nStart = 1000;
    group.nEnd = 2000;
    group.stamps = {kKey, kKey + kTick, kKey + 2 * kTick, kKey + 3 * kTick};
    group.llKeyStamp = kKey;
    group.order = std::move(order);
    return group;
}

// Pictures coming out in the order of their stamps: no reordering, or
// B-frame stamps in presentation order (the chunks' stamps are out of file
// order, the pictures come out rising).
const std::vector<int64_t> kInOrder = {kKey, kKey + kTick, kKey + 2 * kTick, kKey + 3 * kTick};
// B-frame stamps in decode order: the chunks carry the stamps rising, while
// the pictures come out reordered (the P picture second, then its B pictures).
const std::vector<int64_t> kReordered = {kKey, kKey + 3 * kTick, kKey + kTick, kKey + 2 * kTick};

struct StampCase {
    const char* name;
    std::vector<int64_t> order;
    int64_t llShown;
    EStampSide eSide;
    int nIndex;
};

class ShownStamp : public ::testing::TestWithParam<StampCase> {};

} // namespace

TEST_P(ShownStamp, SideAndPlaceInTheGroup) {
    const StampCase c = GetParam();
    const SStampPlace place = PlaceStamp(Group(c.order), c.llShown);
    EXPECT_EQ(place.eSide, c.eSide);
    EXPECT_EQ(place.nIndex, c.nIndex);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, ShownStamp,
    ::testing::Values(
        // The key picture is placed without a decode.
        StampCase{"KeyBeforeAnyDecode", {}, kKey, EStampSide::Within, 0},
        StampCase{"KeyAfterADecode", kInOrder, kKey, EStampSide::Within, 0},
        // Other pictures only once a decode has seen where they come out.
        StampCase{"MiddleOrderUnknown", {}, kKey + kTick, EStampSide::Within, -1},
        StampCase{"MiddleInOrder", kInOrder, kKey + kTick, EStampSide::Within, 1},
        StampCase{"LastInOrder", kInOrder, kKey + 3 * kTick, EStampSide::Within, 3},
        StampCase{"LastOrderUnknown", {}, kKey + 3 * kTick, EStampSide::Within, -1},
        StampCase{"PresentationOrderB", kInOrder, kKey + 2 * kTick, EStampSide::Within, 2},
        // Decode-order stamps: the place is where the picture came out.
        StampCase{"ReorderedPSecond", kReordered, kKey + 3 * kTick, EStampSide::Within, 1},
        StampCase{"ReorderedBLast", kReordered, kKey + 2 * kTick, EStampSide::Within, 3},
        StampCase{
            "ReorderedBUnknown", {kKey, kKey + 3 * kTick}, kKey + kTick, EStampSide::Within, -1},
        // A stamp of another group: earlier groups end before the key
        // picture, later ones start after the last.
        StampCase{"JustBeforeTheKey", kInOrder, kKey - 1, EStampSide::Before, -1},
        StampCase{"PreviousGroupsLast", kInOrder, kKey - kTick, EStampSide::Before, -1},
        StampCase{"JustAfterTheLast", kInOrder, kKey + 3 * kTick + 1, EStampSide::After, -1},
        StampCase{"NextGroupsKey", {}, kKey + 4 * kTick, EStampSide::After, -1},
        // Between two pictures of the group: within it, but no picture has it.
        StampCase{"BetweenPictures", kInOrder, kKey + kTick / 2, EStampSide::Within, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShownStamp, AGroupBoundaryBelongsToTheLaterGroup) {
    // The group after the one under test starts with the stamp one tick past
    // the last picture: that picture is after the first group and the key
    // picture of the second.
    SGroupLayout next;
    next.nStart = 2000;
    next.nEnd = 3000;
    next.llKeyStamp = kKey + 4 * kTick;
    next.stamps = {kKey + 4 * kTick, kKey + 5 * kTick};
    const int64_t boundary = kKey + 4 * kTick;
    EXPECT_EQ(PlaceStamp(Group(kInOrder), boundary).eSide, EStampSide::After);
    const SStampPlace inNext = PlaceStamp(next, boundary);
    EXPECT_EQ(inNext.eSide, EStampSide::Within);
    EXPECT_EQ(inNext.nIndex, 0);
    // The last picture of the first group comes before the second.
    EXPECT_EQ(PlaceStamp(next, kKey + 3 * kTick).eSide, EStampSide::Before);
}

namespace {

constexpr long kFirstChunk = 24; // where the recording's first video chunk lies
constexpr long kFileSize = 5000;

struct StepCase {
    const char* name;
    long nStart; // where the group on screen starts
    long nEnd;   // where the next starts, or the file's end
    int nIndex;  // the place on screen
    EStepGroup eBackGroup;
    int nBackIndex;
    EStepGroup eForwardGroup;
    int nForwardIndex;
};

class Step : public ::testing::TestWithParam<StepCase> {};

} // namespace

TEST_P(Step, BackAndForwardFromAPlace) {
    const StepCase c = GetParam();
    SGroupLayout group = Group(kInOrder);
    group.nStart = c.nStart;
    group.nEnd = c.nEnd;
    const SStepPlace back = StepBack(group, c.nIndex, kFirstChunk);
    EXPECT_EQ(back.eGroup, c.eBackGroup);
    EXPECT_EQ(back.nIndex, c.nBackIndex);
    const SStepPlace forward = StepForward(group, c.nIndex, kFileSize);
    EXPECT_EQ(forward.eGroup, c.eForwardGroup);
    EXPECT_EQ(forward.nIndex, c.nForwardIndex);
}

INSTANTIATE_TEST_SUITE_P(
    Places, Step,
    ::testing::Values(
        // From the key picture back is the last of the group before.
        StepCase{"Key", 1000, 2000, 0, EStepGroup::Previous, -1, EStepGroup::Same, 1},
        StepCase{"Middle", 1000, 2000, 1, EStepGroup::Same, 0, EStepGroup::Same, 2},
        StepCase{"LastOfAGroup", 1000, 2000, 3, EStepGroup::Same, 2, EStepGroup::Next, 0},
        // The recording's first picture has nothing before it, also when its
        // group is read from before the first chunk (a partial first block).
        StepCase{"FirstOfTheRecording", kFirstChunk, 2000, 0, EStepGroup::None, 0, EStepGroup::Same,
                 1},
        StepCase{"FirstGroupFromTheFileStart", 0, 2000, 0, EStepGroup::None, 0, EStepGroup::Same,
                 1},
        StepCase{"SecondOfTheRecording", kFirstChunk, 2000, 1, EStepGroup::Same, 0,
                 EStepGroup::Same, 2},
        // The last picture of the recording has nothing after it.
        StepCase{"LastOfTheRecording", 1000, kFileSize, 3, EStepGroup::Same, 2, EStepGroup::None,
                 3}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct ShortCase {
    const char* name;
    long nPrevStart;
    long nPrevEnd;
    bool bShort;
};

class PreviousGroup : public ::testing::TestWithParam<ShortCase> {};

} // namespace

TEST_P(PreviousGroup, GroupsTheMarkerSearchPassedOverLieBetween) {
    const ShortCase c = GetParam();
    SGroupLayout prev = Group();
    prev.nStart = c.nPrevStart;
    prev.nEnd = c.nPrevEnd;
    EXPECT_EQ(EndsShortOf(prev, Group()), c.bShort); // Group() starts at 1000
}

INSTANTIATE_TEST_SUITE_P(Ends, PreviousGroup,
                         ::testing::Values(ShortCase{"EndsWhereTheGroupStarts", 400, 1000, false},
                                           ShortCase{"EndsBeforeIt", 400, 700, true},
                                           // A layout that ends where it starts goes on to nothing.
                                           ShortCase{"EmptyLayout", 400, 400, false},
                                           ShortCase{"ReachesPastIt", 400, 1200, false}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Kept layouts, as the stepper keeps them: in the order they were first
// needed, not in file order.
SGroupLayout Kept(long nStart, std::vector<int64_t> stamps) {
    SGroupLayout group;
    group.nStart = nStart;
    group.nEnd = nStart + 1000;
    group.llKeyStamp = stamps.front();
    group.stamps = std::move(stamps);
    return group;
}

struct HoldingCase {
    const char* name;
    int64_t llShown;
    long nGroup; // start of the group found, -1 none
};

class KeptGroups : public ::testing::TestWithParam<HoldingCase> {};

} // namespace

TEST_P(KeptGroups, TheGroupWhoseStampsSpanTheShownOne) {
    const std::vector<SGroupLayout> kept = {
        Kept(3000, {kKey + 8 * kTick, kKey + 9 * kTick}),
        Kept(1000, {kKey, kKey + kTick, kKey + 2 * kTick}),
        // A gap in the recording before this group.
        Kept(2000, {kKey + 30 * kTick, kKey + 31 * kTick}),
    };
    const SGroupLayout* found = GroupHolding(kept, GetParam().llShown);
    EXPECT_EQ(found ? found->nStart : -1, GetParam().nGroup);
}

INSTANTIATE_TEST_SUITE_P(Stamps, KeptGroups,
                         ::testing::Values(HoldingCase{"KeyOfAGroup", kKey, 1000},
                                           HoldingCase{"MiddleOfAGroup", kKey + kTick, 1000},
                                           HoldingCase{"LastOfAGroup", kKey + 2 * kTick, 1000},
                                           HoldingCase{"KeptFirst", kKey + 9 * kTick, 3000},
                                           HoldingCase{"KeyAfterAGap", kKey + 30 * kTick, 2000},
                                           // Between kept groups: a group not kept holds it.
                                           HoldingCase{"InAGroupNotKept", kKey + 5 * kTick, -1},
                                           HoldingCase{"BeforeEveryKeptGroup", kKey - kTick, -1},
                                           HoldingCase{"AfterEveryKeptGroup", kKey + 32 * kTick,
                                                       -1}),
                         [](const auto& info) { return std::string(info.param.name); });
