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

// The stamp a picture that carries llStamp fell due by.
int64_t Due(CPendingStamps& pending, int64_t llStamp) {
    int64_t due = -1;
    pending.Out(llStamp, &due);
    return due;
}

} // namespace

// A stream with two B-frames stamped in presentation order, in decode order:
// the picture a decode gives out is always the earliest stamp held.
TEST(PendingStamps, TheEarliestHeldComesOutNextWhateverTheOrderDecoded) {
    CPendingStamps pending;
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{-1, -1}));
    pending.Add(0, true);
    pending.Add(120, true);
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{0, 120}));
    EXPECT_EQ(Due(pending, 0), 0);
    pending.Add(40, true);
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{40, 120}));
    EXPECT_EQ(Due(pending, 40), 40);
    pending.Add(80, true);
    EXPECT_EQ(Due(pending, 80), 80);
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{120, -1}));
}

// The same stream stamped in decode order, the stamps rising in the file:
// each picture carries its frame's stamp (the P-frame's is the second, its
// picture the fourth) and falls due at the k-th smallest, the earliest held.
TEST(PendingStamps, ReorderedPicturesStampedInDecodeOrderFallDueAtTheEarliestHeld) {
    CPendingStamps pending;
    pending.Add(0, true);  // I, picture 0
    pending.Add(40, true); // P, picture 3
    EXPECT_EQ(Due(pending, 0), 0);
    pending.Add(80, true); // B, picture 1
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{40, 80}));
    EXPECT_EQ(Due(pending, 80), 40);
    pending.Add(120, true); // B, picture 2
    EXPECT_EQ(Due(pending, 120), 80);
    pending.Add(160, true); // P, picture 6
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{120, 160}));
    EXPECT_EQ(Due(pending, 40), 120);
    // A seek back starts the stamps afresh: they have not gone back.
    pending.Clear();
    pending.Add(0, true);
    pending.Add(40, true);
    pending.Add(80, true);
    EXPECT_EQ(Due(pending, 0), 0);
    EXPECT_EQ(Due(pending, 80), 40);
    // Once the stamps went back they are presentation times, even after the
    // pictures held went.
    pending.Clear();
    pending.Add(100, true);
    pending.Add(90, true);
    pending.Add(200, true);
    EXPECT_EQ(Due(pending, 200), 200);
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{-1, -1}));
}

// A picture that comes out takes the stamps before it along (frames that
// gave no picture, damaged or cut off by a seek), and a stamp that was never
// held takes only those.
TEST(PendingStamps, APictureOutDropsTheEarlierStampsThatWillNotComeOut) {
    CPendingStamps pending;
    for (const int64_t stamp : {10, 20, 30, 40})
        pending.Add(stamp, false);
    EXPECT_EQ(Due(pending, 25), 25);
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{30, 40}));
    EXPECT_EQ(Due(pending, 40), 40);
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{-1, -1}));
    EXPECT_EQ(Due(pending, 50), 50);
}

// Past its room it keeps the latest stamps, in order.
TEST(PendingStamps, MoreThanItsRoomKeepsTheLatest) {
    CPendingStamps pending;
    for (int64_t stamp = CPendingStamps::kRoom + 4; stamp > 0; --stamp)
        pending.Add(stamp * 10, true);
    EXPECT_EQ(Next(pending), (std::vector<int64_t>{50, 60}));
}
