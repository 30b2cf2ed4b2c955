// Windows and X servers that go away under a playing handle: playback goes
// on without a picture, Stop and Close work, the process lives.
#include <gtest/gtest.h>

#include "kavplay.h"
#include "playback_probes.h"
#include "recordings.h"

#include <atomic>
#include <memory>

using namespace kavtest;

namespace {

// The test's own connection dies with the server too; Xlib's defaults would
// end the process then.
int QuietIOError(Display*) {
    return 0;
}
void QuietIOExit(Display*, void*) {}

class ServerGone : public ::testing::TestWithParam<bool> {};

} // namespace

TEST_P(ServerGone, PlaybackGoesOnWithoutAPicture) {
    XSetIOErrorHandler(QuietIOError);
    TempDir dir;
    RecordingSpec spec;
    spec.seconds = 4;
    const std::string path = MakeRecording(dir, spec);
    auto server = std::make_unique<Xvfb>(24, GetParam());
    auto win = std::make_unique<TestWindow>(352, 288);
    ASSERT_TRUE(win->Ok());
    XSetIOErrorExitHandler(win->Dpy(), QuietIOExit, nullptr);
    const unsigned long window = win->Id();

    ResetPictureCount();
    KV_HANDLE h = KV_H264_OpenFile(path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, window, kEndMessage), 1);
    ASSERT_EQ(KV_H264_Play(h, window), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture), 1);
    ASSERT_TRUE(WaitUntil([] { return PicturesCounted() >= 5; }, 3000));
    EXPECT_TRUE(win->Screenshot().nWidth == 352);
    // The end reported once while the server is there, so that the end
    // message's connection is open when it goes.
    ASSERT_EQ(KV_H264_SetPlayPos(h, 100), 1);
    ASSERT_TRUE(WaitEndMessage(*win, 3000));
    ASSERT_EQ(KV_H264_SetPlayPos(h, 0), 1);
    int before = PicturesCounted();
    ASSERT_TRUE(WaitUntil([&before] { return PicturesCounted() >= before + 5; }, 3000));

    server.reset();
    before = PicturesCounted();
    EXPECT_TRUE(WaitUntil([&before] { return PicturesCounted() >= before + 10; }, 3000));
    EXPECT_EQ(KV_H264_SetOsdInfo(h, 1, "gone", 0), 1);
    // The end, whose message now has nowhere to go.
    EXPECT_EQ(KV_H264_SetPlayPos(h, 100), 1);
    SleepMs(300);
    EXPECT_EQ(KV_H264_Stop(h), 0);

    // Played again into the window of the server that has gone: no display
    // can be made, so no picture is ever shown, but the handle works.
    ResetPictureCount();
    ASSERT_EQ(KV_H264_Play(h, window), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture), 1);
    SleepMs(300);
    EXPECT_EQ(KV_H264_SetPlayPos(h, 50), 1);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
    EXPECT_EQ(PicturesCounted(), 0);
    win.reset();
}

// The picture window destroyed while playing: playback runs to the end,
// which is reported to another window.
TEST_P(ServerGone, AWindowThatGoesAwayLetsPlaybackRunToItsEnd) {
    Xvfb server(24, GetParam());
    TempDir dir;
    const std::string path = MakeRecording(dir, RecordingSpec());
    TestWindow ender(64, 64);
    TestWindow win(352, 288);
    ResetPictureCount();
    KV_HANDLE h = KV_H264_OpenFile(path.c_str());
    ASSERT_NE(h, nullptr);
    KV_H264_SetFileEndMsg(h, ender.Id(), kEndMessage);
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture), 1);
    ASSERT_TRUE(WaitUntil([] { return PicturesCounted() >= 3; }, 3000));
    win.Destroy();
    EXPECT_TRUE(WaitEndMessage(ender, 5000));
    // Repeated about once a frame interval until Stop: never in a flood.
    const int repeats = CountEndMessages(ender, 500);
    EXPECT_GE(repeats, 2);
    EXPECT_LE(repeats, 25);
    // Shown to the end into the window that went.
    EXPECT_EQ(PicturesCounted(), 25);
    EXPECT_EQ(KV_H264_Stop(h), 0);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

// An id that names no window, one that never existed or one destroyed
// before Play, is refused and changes nothing: the handle stays open and
// plays without a window, to its end.
TEST_P(ServerGone, PlayRefusesAnIdThatIsNotAWindow) {
    Xvfb server(24, GetParam());
    TempDir dir;
    const std::string path = MakeRecording(dir, RecordingSpec());
    TestWindow ender(64, 64);
    TestWindow gone(64, 64);
    const unsigned long goneId = gone.Id();
    gone.Destroy();
    for (const unsigned long id : {0x3FFFFFFUL, goneId}) {
        SCOPED_TRACE(id);
        DiscardEvents(ender);
        ResetPictureCount();
        KV_HANDLE h = KV_H264_OpenFile(path.c_str());
        ASSERT_NE(h, nullptr);
        KV_H264_SetFileEndMsg(h, ender.Id(), kEndMessage);
        EXPECT_EQ(KV_H264_Play(h, id), 0);
        EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_NO_WINDOW);
        EXPECT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture), 0);
        EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_NOT_PLAYING);
        EXPECT_EQ(KV_H264_GetPlayPos(h), 0);
        ASSERT_EQ(KV_H264_Play(h, 0), 1);
        ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture), 1);
        EXPECT_TRUE(WaitEndMessage(ender, 5000));
        EXPECT_EQ(PicturesCounted(), 25);
        EXPECT_EQ(KV_H264_CloseFile(h), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ServerGone, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Glx" : "Software"; });
