// What one reader pass may feed: at each rate, for frames of each interval,
// and before the first picture.
#include "stream/reader_budget.h"

#include <gtest/gtest.h>

namespace {

struct RateCase {
    int nRate;
    int nWaiting;
    int nFrames;
};

class ReaderBudgetRate : public ::testing::TestWithParam<RateCase> {};

constexpr int kAny = CStreamDemux::kNoAllowance;

} // namespace

TEST_P(ReaderBudgetRate, SlowRatesFeedOneFrameAndTheOthersTopUpTheBuffer) {
    // At 25 fps six frames' sound fits the queue with its room.
    const RateCase c = GetParam();
    const CReaderBudget b = CReaderBudget::ForRate(c.nRate, 40000);
    EXPECT_EQ(b.nWaiting, c.nWaiting);
    EXPECT_EQ(b.nFrames, c.nFrames);
    EXPECT_EQ(b.nMaxBlocks, CReaderBudget::kMaxBlocks);
}

INSTANTIATE_TEST_SUITE_P(Rates, ReaderBudgetRate,
                         ::testing::Values(RateCase{-4, 1, 1}, RateCase{-3, 1, 1},
                                           RateCase{-2, 1, 1}, RateCase{-1, 1, 1},
                                           RateCase{0, 6, kAny}, RateCase{1, 6, kAny},
                                           RateCase{2, 6, kAny}, RateCase{3, 6, kAny},
                                           RateCase{4, 6, kAny}));

TEST(ReaderBudget, APassCanReadTheLargestFrameWhole) {
    // However large the frames, and wherever in a block one starts, a pass
    // reads all the blocks it lies in: one frame a pass is never starved by
    // its size.
    for (int64_t start = 0; start < kReadBlockSize; start += 512) {
        const int64_t blocks = (start + kMaxVideoChunk + kReadBlockSize - 1) / kReadBlockSize;
        ASSERT_LE(blocks, CReaderBudget::kMaxBlocks) << start;
    }
    for (const CReaderBudget b :
         {CReaderBudget::ForRate(-1, 40000), CReaderBudget::ForRate(0, 40000),
          CReaderBudget::OneFrame(), CReaderBudget::BeforeFirstPicture()})
        EXPECT_EQ(b.nMaxBlocks, CReaderBudget::kMaxBlocks);
}

namespace {

struct WaitCase {
    int64_t llIntervalUs;
    int nWaiting;
};

class ReaderBudgetWaiting : public ::testing::TestWithParam<WaitCase> {};

} // namespace

TEST_P(ReaderBudgetWaiting, TheFramesThatWaitHoldNoMoreSoundThanTheQueueTakes) {
    EXPECT_EQ(CReaderBudget::WaitingFor(GetParam().llIntervalUs), GetParam().nWaiting);
}

INSTANTIATE_TEST_SUITE_P(Intervals, ReaderBudgetWaiting,
                         ::testing::Values(WaitCase{0, 10},      // no interval known yet: the mark
                                           WaitCase{16667, 10},  // 60 fps: ten frames are 167 ms
                                           WaitCase{25000, 10},  // 40 fps: exactly the lead
                                           WaitCase{25001, 9},   // a microsecond more: one fewer
                                           WaitCase{33367, 7},   // 29.97 fps
                                           WaitCase{40000, 6},   // 25 fps
                                           WaitCase{100000, 2},  // 10 fps
                                           WaitCase{1000000, 2}, // a gap of a second: at least two
                                           WaitCase{-40000, 10})); // no pace to go by: the mark

TEST(ReaderBudget, WaitingFramesFitTheSoundQueueAtEveryInterval) {
    for (int64_t us = 1000; us <= 1500000; us += 1000) {
        const int n = CReaderBudget::WaitingFor(us);
        ASSERT_GE(n, 2) << us;
        ASSERT_LE(n, CReaderBudget::kWaitingMark) << us;
        // Above the floor of two: as many as fit, and no more.
        if (n > 2) {
            ASSERT_LE(n * us, CReaderBudget::kSoundLeadUs) << us;
        }
        if (n > 2 && n < CReaderBudget::kWaitingMark) {
            ASSERT_GT((n + 1) * us, CReaderBudget::kSoundLeadUs) << us;
        }
    }
}

TEST(ReaderBudget, SingleStepsAndTheFirstPictureFeedOneFrameAPass) {
    const CReaderBudget step = CReaderBudget::OneFrame();
    EXPECT_EQ(step.nFrames, 1);
    EXPECT_EQ(step.nWaiting, CReaderBudget::kWaitingMark);
    // Before the first picture at most two frames wait, so that only their
    // sound is cleared when it is shown.
    const CReaderBudget first = CReaderBudget::BeforeFirstPicture();
    EXPECT_EQ(first.nFrames, 1);
    EXPECT_EQ(first.nWaiting, 2);
}
