// The time each chunk of sound takes from the frames around it in the file:
// chunks follow on, a gap or a jump back starts the time line at the frame
// before, moved on once the next frame says where the chunks between end.
#include "engine/sound_timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// 'V' a frame, 'A' a 20 ms chunk of sound, in file order.
struct Item {
    char kind;
    int64_t llTime;     // a frame's stamp; a chunk's expected time
    bool bAnew = false; // a chunk's expected start of a new time line
};

struct TimelineCase {
    const char* name;
    std::vector<Item> items;
};

class SoundTimelineRule : public ::testing::TestWithParam<TimelineCase> {};

constexpr int64_t kChunkUs = 20000;

} // namespace

TEST_P(SoundTimelineRule, EveryChunkTakesTheTimeOfItsPlace) {
    CSoundTimeline timeline;
    CSoundTimeline::SChunkTime time{};
    EXPECT_FALSE(timeline.Next(kChunkUs, &time)) << "no frame found yet";
    for (const Item& item : GetParam().items) {
        if (item.kind == 'V') {
            timeline.NoteVideo(item.llTime);
            continue;
        }
        ASSERT_TRUE(timeline.Next(kChunkUs, &time));
        EXPECT_EQ(time.llStamp, item.llTime);
        EXPECT_EQ(time.bAnew, item.bAnew) << "the chunk of " << item.llTime;
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, SoundTimelineRule,
                         ::testing::Values(
                             // 25 fps: two chunks a frame, following on.
                             TimelineCase{"FollowsOn",
                                          {{'V', 0},
                                           {'A', 0, true},
                                           {'A', 20000},
                                           {'V', 40000},
                                           {'A', 40000},
                                           {'A', 60000},
                                           {'V', 80000},
                                           {'A', 80000}}},
                             // One chunk missing is within the slack: the next follows on.
                             TimelineCase{"AChunkMissing",
                                          {{'V', 0},
                                           {'A', 0, true},
                                           {'A', 20000},
                                           {'V', 40000},
                                           {'A', 40000},
                                           {'V', 80000},
                                           {'A', 60000}}},
                             // Sound missing from 40 ms to 3 s: it starts again at its frame.
                             TimelineCase{"AGap",
                                          {{'V', 0},
                                           {'A', 0, true},
                                           {'A', 20000},
                                           {'V', 40000},
                                           {'V', 80000},
                                           {'V', 3000000},
                                           {'A', 3000000, true},
                                           {'A', 3020000}}},
                             // Frames 80 ms apart, sound back 60 ms after the frame before it:
                             // the next frame moves it on to end before that frame.
                             TimelineCase{"AGapBetweenFarFrames",
                                          {{'V', 0},
                                           {'A', 0, true},
                                           {'V', 2960000},
                                           {'A', 2960000, true},
                                           {'V', 3040000},
                                           {'A', 3040000, true},
                                           {'A', 3060000}}},
                             // The recorder's clock went back 10 s.
                             TimelineCase{"StampsGoBack",
                                          {{'V', 10000000},
                                           {'A', 10000000, true},
                                           {'A', 10020000},
                                           {'V', 0},
                                           {'A', 0, true},
                                           {'A', 20000}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoundTimeline, ARestartStartsTheTimeLineAtTheLatestFrame) {
    CSoundTimeline timeline;
    CSoundTimeline::SChunkTime time{};
    timeline.NoteVideo(1000000);
    ASSERT_TRUE(timeline.Next(kChunkUs, &time));
    ASSERT_TRUE(timeline.Next(kChunkUs, &time));
    EXPECT_EQ(time.llStamp, 1020000);
    EXPECT_FALSE(time.bAnew);
    timeline.Restart();
    ASSERT_TRUE(timeline.Next(kChunkUs, &time));
    EXPECT_EQ(time.llStamp, 1000000);
    EXPECT_TRUE(time.bAnew);
}
