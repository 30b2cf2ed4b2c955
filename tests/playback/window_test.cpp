// Playback into real windows of an X server: the picture reaches the window,
// the end-of-file message arrives, windows that go away harm nothing.
#include <gtest/gtest.h>

#include "clips.h"
#include "kavplay.h"
#include "playback_probes.h"
#include "xvfb.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using kavtest::Clip;
using kavtest::CountPicture;
using kavtest::kEndMessage;
using kavtest::PicturesCounted;
using kavtest::SleepMs;
using kavtest::TempDir;
using kavtest::TestWindow;
using kavtest::WaitEndMessage;
using kavtest::WaitPictures;
using kavtest::Xvfb;

namespace {

class WindowPlayback : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { kavtest::ResetPictureCount(); }
    Xvfb m_x{24, GetParam()};
    TempDir m_dir;
};

} // namespace

TEST_P(WindowPlayback, PlaysIntoTheWindowAndReportsTheEndUntilStopped) {
    ASSERT_TRUE(m_x.Running());
    const Clip clip =
        kavtest::MakeClip(m_dir, {.frames = 25, .audio = true, .source = "color=c=0x2060C0"});
    TestWindow win(352, 288);
    ASSERT_TRUE(win.Ok());
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kEndMessage), 1);
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture), 1);
    ASSERT_TRUE(WaitPictures(3));
    const kavtest::RgbImage shot = win.Screenshot();
    ASSERT_EQ(shot.nWidth, 352);
    const uint8_t* centre = shot.At(176, 144);
    EXPECT_NEAR(centre[0], 0x20, 24);
    EXPECT_NEAR(centre[1], 0x60, 24);
    EXPECT_NEAR(centre[2], 0xC0, 24);

    ASSERT_TRUE(WaitEndMessage(win, 5000));
    ASSERT_TRUE(WaitEndMessage(win, 1000)); // posted again until the caller stops
    EXPECT_EQ(KV_H264_Stop(h), 0);
    while (WaitEndMessage(win, 100)) {
    }
    EXPECT_FALSE(WaitEndMessage(win, 400));
    // Play after the end: at once at the end again.
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    EXPECT_TRUE(WaitEndMessage(win, 2000));
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

TEST_P(WindowPlayback, WindowsThatGoAwayHarmNothing) {
    const Clip clip = kavtest::MakeClip(m_dir, {.frames = 50});
    TestWindow win(352, 288);
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    KV_H264_SetFileEndMsg(h, win.Id(), kEndMessage);
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture), 1);
    ASSERT_TRUE(WaitPictures(3));
    win.Destroy();
    const int before = PicturesCounted();
    SleepMs(800);
    EXPECT_GT(PicturesCounted(), before); // playback goes on without a window
    EXPECT_EQ(KV_H264_Stop(h), 0);

    // The id of the window that went, and one that never existed: nothing
    // starts, the handle stays open.
    for (const unsigned long id : {win.Id(), 0x3FFFFFFUL}) {
        EXPECT_EQ(KV_H264_Play(h, id), 0);
        EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_NO_WINDOW);
        EXPECT_EQ(KV_H264_OneByOne(h, 0), 0);
    }
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowPlayback, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Glx" : "Software"; });
