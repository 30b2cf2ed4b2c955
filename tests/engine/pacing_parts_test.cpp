// The pieces the render thread paces and shows by: the frame interval of
// stamps in either order, and line doubling within its buffer.
#include "engine/frame_interval.h"
#include "engine/line_doubling.h"

#include <gtest/gtest.h>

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

TEST(LineDoubling, TheDoubledPictureMustFitItsBuffer) {
    // 704 x 576 doubled is 1,622,016 bytes.
    EXPECT_EQ(ShownHeight(704, 576, true, 4194304), 1152);
    EXPECT_EQ(ShownHeight(704, 576, true, 1622015), 576);
    EXPECT_EQ(ShownHeight(704, 576, true, 1622016), 1152);
    EXPECT_EQ(ShownHeight(704, 288, false, 4194304), 288);
    EXPECT_EQ(ShownHeight(4096, 2304, true, 4194304), 2304);
}
