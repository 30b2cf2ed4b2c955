#include "engine/pending_stamps.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What comes out next: the earliest stamp held and the one after it, or -1.
std::vector<int64_t> Next(const CPendingStamps& pending) {
    int64_t first = -1, second = -1;
    pending.Earliest(&first);
    pending.SecondEarliest(&second);
    return {first, second};
}

} // namespace

// A stream with two B-frames stamped in presentation order, in decode order:
// the picture a decode gives out is always the earliest stamp held.
TEST(PendingStamps, TheEarliestHeldComesOutNextWhateverTheOrderDecoded) {
    CPendingStamps pending;
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{-1, -1}));
    pending.Add(0);
    pending.Add(120);
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{0, 120}));
    pending.Out(0);
    pending.Add(40);
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{40, 120}));
    pending.Out(40);
    pending.Add(80);
    pending.Out(80);
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{120, -1}));
}

// A picture that comes out takes the stamps before it along (frames that
// gave no picture, damaged or cut off by a seek), and a stamp that was never
// held takes only those.
TEST(PendingStamps, APictureOutDropsTheEarlierStampsThatWillNotComeOut) {
    CPendingStamps pending;
    for (const int64_t stamp : {10, 20, 30, 40})
        pending.Add(stamp);
    pending.Out(25);
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{30, 40}));
    pending.Out(40);
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{-1, -1}));
}

// Past its room it keeps the latest stamps, in order.
TEST(PendingStamps, MoreThanItsRoomKeepsTheLatest) {
    CPendingStamps pending;
    for (int64_t stamp = CPendingStamps::kRoom + 4; stamp > 0; --stamp)
        pending.Add(stamp * 10);
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{50, 60}));
}
