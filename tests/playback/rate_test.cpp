// The play rate of one handle leaves every other handle at its own pace.
#include <gtest/gtest.h>

#include "clips.h"
#include "kavplay.h"
#include "playback_probes.h"
#include "test_support.h"

#include <atomic>

using kavtest::TempDir;

namespace {

std::atomic<int> g_taken[2];

// The user value says which handle took the frame.
int KV_CALL OnFrameTaken(int nUser, int) {
    ++g_taken[nUser];
    return 0;
}

} // namespace

TEST(RatePerHandle, FourTimesFasterOnOneHandleLeavesTheOtherAtNormalSpeed) {
    TempDir dir;
    const kavtest::Clip clip = kavtest::MakeClip(dir, {.frames = 200, .pictures = false});
    KV_HANDLE fast = KV_H264_OpenFile(clip.path.c_str());
    KV_HANDLE normal = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(fast, nullptr);
    ASSERT_NE(normal, nullptr);
    // Set before playing starts: the rate survives Play, and the frames of
    // both handles are counted from the first on.
    ASSERT_EQ(KV_H264_SetPlayRate(fast, 4), 1);
    ASSERT_EQ(KV_H264_Play(normal, 0), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameInfo(normal, 1, OnFrameTaken), 1);
    ASSERT_EQ(KV_H264_Play(fast, 0), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameInfo(fast, 0, OnFrameTaken), 1);
    // Five pictures a tick and a reader eight times as fast against one a
    // tick: by the time the fast handle has taken 150 frames, the normal one,
    // started first, has taken far fewer. Both shown at 5x, they would be
    // about even.
    ASSERT_TRUE(kavtest::WaitUntil([] { return g_taken[0] >= 150; }, 30000));
    const int normalTaken = g_taken[1];
    EXPECT_LT(normalTaken * 2, g_taken[0]) << normalTaken << " against " << g_taken[0];
    EXPECT_GT(normalTaken, 0);
    KV_H264_Stop(fast);
    KV_H264_Stop(normal);
    EXPECT_EQ(KV_H264_CloseFile(fast), 1);
    EXPECT_EQ(KV_H264_CloseFile(normal), 1);
}
