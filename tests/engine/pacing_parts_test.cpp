// The pieces the render thread paces and shows by: the frame interval of
// stamps in either order, line doubling of field pictures within its buffer,
// and the pacing clock.
#include "engine/frame_interval.h"
#include "engine/line_doubling.h"
#include "engine/pacing_clock.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

TEST(FrameInterval, RisingStampsGiveEachFrameItsOwnInterval) {
    CFrameInterval interval;
    interval.Add(0);
    EXPECT_EQ(interval.Interval(0, 33367), 33367);
    interval.Add(33367);
    EXPECT_EQ(interval.Interval(33367, 66733), 33366);
    // Gaps over 1.5 s and one step back are waited as a second.
    EXPECT_EQ(interval.Interval(66733, 66733 + 1501000), 1000000);
    EXPECT_EQ(interval.Interval(66733, 66733 + 1500999), 1500999);
    interval.Add(10);
    EXPECT_EQ(interval.Interval(10, 0), 1000000);
}

TEST(FrameInterval, NoNextFrameYetTakesTheLastStepBetweenFrames) {
    CFrameInterval interval;
    interval.Add(1000000);
    EXPECT_EQ(interval.Interval(1000000, 1000000), 0); // nothing to go by yet
    interval.Add(1040000);
    EXPECT_EQ(interval.Interval(1040000, 1040000), 40000);
}

TEST(FrameInterval, PresentationStampsOfReorderedPicturesArePacedByTheirSpacing) {
    // File order of a stream with B-pyramids: I0 P4 B2 b1 b3 P8 B6 b5 b7 ...
    const std::vector<int> order = {0, 4, 2, 1, 3, 8, 6, 5, 7, 12, 10, 9, 11, 16, 14, 13, 15};
    CFrameInterval interval;
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        interval.Add(order[i] * 40000);
        if (i >= 4) {
            EXPECT_EQ(interval.Interval(order[i] * 40000, order[i + 1] * 40000), 40000) << i;
        }
    }
    interval.Reset();
    interval.Add(0);
    EXPECT_EQ(interval.Interval(0, 160000), 160000);
}

TEST(LineDoubling, OnlyFieldPicturesAreDoubledAndOnlyWhereTheyFit) {
    // Half-height field pictures are doubled; 704 x 288 doubled is 811,008 bytes.
    EXPECT_EQ(ShownHeight(704, 288, true, 4194304), 576);
    EXPECT_EQ(ShownHeight(720, 288, true, 4194304), 576);
    EXPECT_EQ(ShownHeight(640, 240, true, 4194304), 480);
    EXPECT_EQ(ShownHeight(704, 288, true, 811007), 288);
    EXPECT_EQ(ShownHeight(704, 288, true, 811008), 576);
    EXPECT_EQ(ShownHeight(704, 288, false, 4194304), 288);
    // Full-height pictures keep their own height (704 x 576 was once shown
    // as 704 x 1152), whatever the room.
    EXPECT_EQ(ShownHeight(704, 576, true, 4194304), 576);
    EXPECT_EQ(ShownHeight(704, 353, true, 4194304), 353);
    EXPECT_EQ(ShownHeight(1920, 1080, true, 1 << 30), 1080);
    EXPECT_EQ(ShownHeight(4096, 2304, true, 1 << 30), 2304);
    EXPECT_FALSE(IsFieldPicture(704, 0));
    EXPECT_TRUE(IsFieldPicture(704, 352));
}

TEST(PacingClock, TheTimeATickTookIsNoLateness) {
    // A tick due 40 ms after the start, begun on time, whose work took 60 ms
    // more: the next is due 80 ms after the start, already past.
    CPacingClock clock(8000);
    const int64_t start = MonotonicMicros();
    clock.Restart();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    clock.TickBegun(40000, start + 40000);
    EXPECT_LE(clock.UntilDue(40000), 0);
    // Begun 60 ms late, beyond the 8 ms allowance: measured from the
    // allowance before it began, not from when the work ended.
    CPacingClock late(8000);
    const int64_t begun = MonotonicMicros();
    late.Restart();
    late.TickBegun(40000, begun + 100000);
    const int64_t rest = late.UntilDue(40000);
    EXPECT_GT(rest, 100000 - 8000 + 40000 - 20000);
    EXPECT_LE(rest, 100000 - 8000 + 40000);
}
