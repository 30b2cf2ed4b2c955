#include "base/alloc.h"
#include "engine/frame_buffer.h"
#include "platform/event.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Taken {
    int ok;
    std::vector<uint8_t> bytes;
    uint32_t tag;
    int64_t time;
    int64_t next;
};

std::vector<uint8_t> Frame(int n, uint8_t seed) {
    std::vector<uint8_t> f(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        f[size_t(i)] = uint8_t(seed * 31 + i);
    if (n >= 4) {
        f[0] = '0';
        f[1] = '0';
        f[2] = 'd';
        f[3] = 'c';
    }
    return f;
}

int Put(CFrameBuffer& fb, const std::vector<uint8_t>& f, int64_t time) {
    static const uint8_t kTag[4] = {'0', '0', 'd', 'c'};
    return fb.PutFrame(f.data(), int(f.size()), f.size() >= 4 ? f.data() : kTag, uint32_t(time),
                       uint32_t(uint64_t(time) >> 32));
}

Taken Take(CFrameBuffer& fb) {
    std::vector<uint8_t> dst(4096);
    Taken t{0, {}, 0xFFFFFFFF, -7, -7};
    int len = -1;
    t.ok = fb.GetFrame(dst.data(), int(dst.size()), &len, &t.tag, &t.time, &t.next);
    t.bytes.assign(dst.begin(), dst.begin() + len);
    return t;
}

} // namespace

TEST(FrameBuffer, AFrameAsLargeAsTheAreaFitsOneMoreDoesNot) {
    CFrameBuffer fb;
    ASSERT_EQ(fb.Alloc(1000), 1);
    EXPECT_EQ(Put(fb, Frame(1001, 1), 1), 0);
    EXPECT_EQ(fb.PutFrame(nullptr, -1, nullptr, 0, 0), 0);
    EXPECT_EQ(fb.GetFrameCount(), 0);
    const std::vector<uint8_t> whole = Frame(1000, 2);
    EXPECT_EQ(Put(fb, whole, 5), 1);
    const Taken t = Take(fb);
    EXPECT_EQ(t.bytes, whole);
    EXPECT_EQ(t.tag, 0x63643030u); // "00dc" little-endian
}

TEST(FrameBuffer, AFrameLongerThanTheTakeBufferIsTakenWithoutItsBytes) {
    CFrameBuffer fb;
    ASSERT_EQ(fb.Alloc(20000), 1);
    const std::vector<uint8_t> large = Frame(4097, 1), small = Frame(4096, 2);
    ASSERT_EQ(Put(fb, large, 1), 1);
    ASSERT_EQ(Put(fb, small, 2), 1);
    // Take writes into 4096 bytes, guarded by the vector's bounds under ASan.
    const Taken skipped = Take(fb);
    EXPECT_EQ(skipped.ok, 1);
    EXPECT_TRUE(skipped.bytes.empty());
    EXPECT_EQ(skipped.time, 1);
    EXPECT_EQ(skipped.next, 2);
    const Taken next = Take(fb);
    EXPECT_EQ(next.bytes, small);
    EXPECT_EQ(fb.GetFrameCount(), 0);
}

TEST(FrameBuffer, ThirtyFramesAreTheLimit) {
    CFrameBuffer fb;
    ASSERT_EQ(fb.Alloc(100000), 1);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(Put(fb, Frame(10, uint8_t(i)), i), 1);
    EXPECT_EQ(Put(fb, Frame(10, 99), 99), 0);
    EXPECT_EQ(fb.GetFrameCount(), 30);
    const Taken t = Take(fb);
    EXPECT_EQ(t.time, 0);
    EXPECT_EQ(t.next, 1);
    EXPECT_EQ(t.bytes, Frame(10, 0));
}

TEST(FrameBuffer, AFrameThatDoesNotFitDiscardsTheOldestUntilItDoes) {
    CFrameBuffer fb;
    ASSERT_EQ(fb.Alloc(1000), 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Put(fb, Frame(300, uint8_t(i)), i), 1);
    ASSERT_EQ(Put(fb, Frame(650, 7), 7), 1); // 100 free: frames 0 and 1 go
    EXPECT_EQ(fb.GetFrameCount(), 2);
    EXPECT_EQ(Take(fb).bytes, Frame(300, 2));
    const Taken last = Take(fb);
    EXPECT_EQ(last.bytes, Frame(650, 7));
    EXPECT_EQ(last.next, 0);
}

TEST(FrameBuffer, FramesAcrossTheEndOfTheAreaReadBackWhole) {
    CFrameBuffer fb;
    ASSERT_EQ(fb.Alloc(1000), 1);
    for (int round = 0; round < 7; ++round) {
        const std::vector<uint8_t> a = Frame(370, uint8_t(round)),
                                   b = Frame(290, uint8_t(round + 50));
        ASSERT_EQ(Put(fb, a, round), 1);
        ASSERT_EQ(Put(fb, b, round + 100), 1);
        const Taken ta = Take(fb);
        EXPECT_EQ(ta.bytes, a);
        EXPECT_EQ(ta.next, round + 100);
        EXPECT_EQ(Take(fb).bytes, b);
    }
}

TEST(FrameBuffer, AnEmptyTakeClearsLengthAndTagOnly) {
    CFrameBuffer fb;
    ASSERT_EQ(fb.Alloc(100), 1);
    const Taken t = Take(fb);
    EXPECT_EQ(t.ok, 0);
    EXPECT_TRUE(t.bytes.empty());
    EXPECT_EQ(t.tag, 0u);
    EXPECT_EQ(t.time, -7);
    EXPECT_EQ(t.next, -7);
}

TEST(FrameBuffer, EmptyFramesCountAndResetDropsEverything) {
    CFrameBuffer fb;
    ASSERT_EQ(fb.Alloc(100), 1);
    EXPECT_EQ(Put(fb, {}, 1), 1);
    EXPECT_EQ(fb.GetFrameCount(), 1);
    EXPECT_EQ(Put(fb, Frame(60, 1), 2), 1);
    fb.Reset();
    EXPECT_EQ(fb.GetFrameCount(), 0);
    EXPECT_EQ(Take(fb).ok, 0);
    // The whole area is free again.
    EXPECT_EQ(Put(fb, Frame(100, 3), 3), 1);
    EXPECT_EQ(Take(fb).bytes, Frame(100, 3));
}

TEST(FrameBuffer, WithoutAnAreaNothingIsStored) {
    CFrameBuffer fb;
    EXPECT_EQ(Put(fb, Frame(10, 1), 1), 0);
    FailNthAllocation(1);
    EXPECT_EQ(fb.Alloc(100), 0);
    FailNthAllocation(0);
    EXPECT_EQ(Put(fb, Frame(10, 1), 1), 0);
    EXPECT_EQ(Take(fb).ok, 0);
}

TEST(FrameBuffer, NegativeAndLargeTimeStampsSurvive) {
    CFrameBuffer fb;
    ASSERT_EQ(fb.Alloc(100), 1);
    ASSERT_EQ(Put(fb, Frame(8, 1), -5), 1);
    ASSERT_EQ(Put(fb, Frame(8, 2), 0x123456789ALL), 1);
    const Taken t = Take(fb);
    EXPECT_EQ(t.time, -5);
    EXPECT_EQ(t.next, 0x123456789ALL);
}

// The taker waits for a frame only once it has found none: the event says
// that one has come into the empty buffer, and frames behind it say nothing.
TEST(FrameBuffer, OnlyAFrameStoredIntoAnEmptyBufferSetsTheStoredEvent) {
    CFrameBuffer fb;
    CAutoResetEvent stored;
    fb.SetStoredEvent(&stored);
    ASSERT_EQ(fb.Alloc(1000), 1);
    ASSERT_EQ(Put(fb, Frame(10, 1), 1), 1);
    EXPECT_TRUE(stored.WaitFor(0));
    ASSERT_EQ(Put(fb, Frame(10, 2), 2), 1);
    EXPECT_FALSE(stored.WaitFor(0));
    EXPECT_EQ(Take(fb).ok, 1);
    ASSERT_EQ(Put(fb, Frame(10, 3), 3), 1);
    EXPECT_FALSE(stored.WaitFor(0));
    EXPECT_EQ(Take(fb).ok, 1);
    EXPECT_EQ(Take(fb).ok, 1);
    ASSERT_EQ(Put(fb, Frame(10, 4), 4), 1);
    EXPECT_TRUE(stored.WaitFor(0));
    // Emptied by a reset, the buffer is waited on again.
    fb.Reset();
    ASSERT_EQ(Put(fb, Frame(10, 5), 5), 1);
    EXPECT_TRUE(stored.WaitFor(0));
}
