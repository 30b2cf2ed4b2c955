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
#include <cstring>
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

namespace {

// The window shows the clip's colour at its centre and near its four corners
// (inside the GPU path's border).
bool ShowsColour(TestWindow& win, const uint8_t (&rgb)[3]) {
    const kavtest::RgbImage shot = win.Screenshot();
    if (shot.nWidth < 16 || shot.nHeight < 16)
        return false;
    const int w = shot.nWidth, h = shot.nHeight;
    const int points[5][2] = {{w / 2, h / 2}, {6, 6}, {w - 7, 6}, {6, h - 7}, {w - 7, h - 7}};
    for (const auto& point : points)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(shot.At(point[0], point[1])[c]) - int(rgb[c])) > 24)
                return false;
    return true;
}

void Remap(TestWindow& win) {
    XUnmapWindow(win.Dpy(), win.Id());
    XSync(win.Dpy(), False);
    XMapWindow(win.Dpy(), win.Id());
    XEvent event;
    win.WaitEvent(MapNotify, &event, 5000);
}

// Another window over the whole of it, then gone: what lay under it is exposed.
void Cover(TestWindow& win) {
    Display* dpy = win.Dpy();
    XSetWindowAttributes set = {};
    set.override_redirect = True;
    set.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
    const Window cover =
        XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 800, 600, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &set);
    XMapRaised(dpy, cover);
    XSync(dpy, False);
    SleepMs(100);
    XDestroyWindow(dpy, cover);
    XSync(dpy, False);
}

} // namespace

// A paused picture comes back wherever the window lost it: grown (as into
// full screen), unmapped and mapped again, covered and uncovered.
TEST_P(WindowPlayback, PausedPictureComesBackWhenTheWindowLosesIt) {
    ASSERT_TRUE(m_x.Running());
    const Clip clip =
        kavtest::MakeClip(m_dir, {.frames = 250, .source = "color=c=0x2060C0", .pictures = false});
    TestWindow win(352, 288);
    ASSERT_TRUE(win.Ok());
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture), 1);
    ASSERT_TRUE(WaitPictures(3));
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    // The frames already read still play: the pause has taken hold once no
    // picture has come for a second.
    int counted = PicturesCounted();
    for (int quiet = 0; quiet < 10;) {
        SleepMs(100);
        const int now = PicturesCounted();
        quiet = now == counted ? quiet + 1 : 0;
        counted = now;
    }
    const uint8_t colour[3] = {0x20, 0x60, 0xC0};
    ASSERT_TRUE(ShowsColour(win, colour));

    const struct {
        const char* name;
        void (*disturb)(TestWindow&);
    } cases[] = {
        {"grown", [](TestWindow& w) { w.Resize(640, 480); }},
        {"remapped", Remap},
        {"covered", Cover},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.disturb(win);
        EXPECT_TRUE(kavtest::WaitUntil([&] { return ShowsColour(win, colour); }, 5000));
        EXPECT_EQ(PicturesCounted(), counted); // drawn again, not played on
    }
    EXPECT_EQ(KV_H264_Stop(h), 0);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

namespace {

// A callback that paints every picture it gets white (UYVY: U, Y, V, Y).
int KV_CALL PaintWhite(int nPixels, unsigned char* pPicture) {
    for (int i = 0; i < nPixels / 2; ++i) {
        const unsigned char pair[4] = {128, 235, 128, 235};
        std::memcpy(pPicture + 4 * i, pair, 4);
    }
    return CountPicture(nPixels, pPicture);
}

} // namespace

// The picture a callback gets is the one the window shows: what the callback
// writes into it reaches the screen, and a redraw shows it again.
TEST_P(WindowPlayback, TheWindowShowsWhatThePictureCallbackWrote) {
    ASSERT_TRUE(m_x.Running());
    const Clip clip =
        kavtest::MakeClip(m_dir, {.frames = 250, .source = "color=c=0x2060C0", .pictures = false});
    TestWindow win(352, 288);
    ASSERT_TRUE(win.Ok());
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, PaintWhite), 1);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(WaitPictures(3));
    const uint8_t white[3] = {255, 255, 255};
    EXPECT_TRUE(kavtest::WaitUntil([&] { return ShowsColour(win, white); }, 5000));
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    Cover(win);
    EXPECT_TRUE(kavtest::WaitUntil([&] { return ShowsColour(win, white); }, 5000));
    EXPECT_EQ(KV_H264_Stop(h), 0);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowPlayback, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Glx" : "Software"; });
