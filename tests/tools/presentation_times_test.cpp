// Presentation and decode times of pictures stored out of their order, from
// decode stamps and from presentation stamps.
#include "presentation_times.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t kMs = 1000;

struct SIn {
    int64_t llStamp;
    int64_t llOrder;
    bool bIdr;
};

struct SOut {
    int64_t llPts;
    int64_t llDts;
};

std::vector<SOut> Times(const std::vector<SIn>& pictures, CPresentationTimes* pTimes) {
    std::vector<SOut> out;
    SPictureTimes t;
    for (const SIn& p : pictures) {
        pTimes->Put(p.llStamp, p.llOrder, p.bIdr);
        while (pTimes->Take(&t))
            out.push_back({t.llPts, t.llDts});
    }
    pTimes->End();
    while (pTimes->Take(&t))
        out.push_back({t.llPts, t.llDts});
    return out;
}

// I0 P3 B1 B2 P6 B4 B5, then a new group I7 P10 B8 B9, 40 ms a picture.
constexpr int64_t kOrders[] = {0, 6, 2, 4, 12, 8, 10, 0, 6, 2, 4};
constexpr int64_t kShown[] = {0, 3, 1, 2, 6, 4, 5, 7, 10, 8, 9}; // slot of each

TEST(PresentationTimes, DecodeStampsAndPresentationStampsGiveTheSameTimes) {
    for (const bool presentation : {false, true}) {
        std::vector<SIn> in;
        for (size_t i = 0; i < std::size(kOrders); ++i)
            in.push_back({1000000 + (presentation ? kShown[i] : int64_t(i)) * 40 * kMs, kOrders[i],
                          i == 0 || i == 7});
        CPresentationTimes times{CStampTimeline()};
        const std::vector<SOut> out = Times(in, &times);
        EXPECT_EQ(times.PresentationStamps(), presentation);
        EXPECT_EQ(times.Delay(), 40 * kMs);
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].llPts, kShown[i] * 40 * kMs) << "picture " << i;
            EXPECT_EQ(out[i].llDts, int64_t(i) * 40 * kMs - 40 * kMs) << "picture " << i;
        }
    }
}

TEST(PresentationTimes, PicturesInOrderKeepTheirStampsAndJumps) {
    // A clock that steps back by 100 s is a jump of 150 ms, not reordering.
    const std::vector<SIn> in = {{0, 0, true},
                                 {40 * kMs, 2, false},
                                 {80 * kMs, 4, false},
                                 {-100000 * kMs, 6, false},
                                 {-99960 * kMs, 8, false}};
    CPresentationTimes times{CStampTimeline()};
    const std::vector<SOut> out = Times(in, &times);
    EXPECT_FALSE(times.PresentationStamps());
    EXPECT_EQ(times.Delay(), 0);
    const int64_t expected[] = {0, 40 * kMs, 80 * kMs, 230 * kMs, 270 * kMs};
    ASSERT_EQ(out.size(), std::size(expected));
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].llPts, expected[i]);
        EXPECT_EQ(out[i].llDts, expected[i]);
    }
}

TEST(PresentationTimes, PicturesWaitUntilTheOrderIsKnownAndNeverMoreThanTheLimit) {
    CPresentationTimes times{CStampTimeline()};
    SPictureTimes t;
    // A stream that never shows its first picture's successor: every count
    // larger than the ones that follow, so no picture is ever settled by them.
    int taken = 0;
    for (int i = 0; i < 200; ++i) {
        times.Put(int64_t(i) * 40 * kMs, 1000 - i, i == 0);
        if (i < CPresentationTimes::kLookahead) {
            EXPECT_FALSE(times.Take(&t));
        }
        while (times.Take(&t))
            ++taken;
        EXPECT_LE(i + 1 - taken, CPresentationTimes::kMaxHeld + 1);
    }
    int64_t lastDts = 0;
    bool first = true;
    times.End();
    while (times.Take(&t)) {
        EXPECT_LE(t.llDts, t.llPts);
        if (!first) {
            EXPECT_GT(t.llDts, lastDts);
        }
        lastDts = t.llDts;
        first = false;
        ++taken;
    }
    EXPECT_EQ(taken, 200);
}

} // namespace
