// Four threads at once on one playing handle, with every control that may
// be used while it plays: seeks, steps both ways, exact steps back, rates,
// pause and resume, snapshots and the position getters. Under
// ThreadSanitizer no access may race; in every tree the handle must play on
// afterwards and close.
// gtest goes first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "kavplay.h"
#include "playback_probes.h"
#include "recordings.h"
#include "xvfb.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using kavtest::TempDir;
using kavtest::WaitUntil;

namespace {

constexpr int kThreads = 4;
constexpr auto kStormTime = std::chrono::seconds(10);
// Snapshots written at most, so that the storm does not fill the disk; the
// later captures withdraw a request instead.
constexpr int kMaxCaptures = 120;

std::atomic<int> g_nPictures{0};

int KV_CALL CountPicture(int, unsigned char*) {
    ++g_nPictures;
    return 0;
}

// One thread's share of the storm: every control, in a random order of its
// own, until the time is up.
void Storm(KV_HANDLE h, unsigned nSeed, const std::string& shots,
           std::chrono::steady_clock::time_point end, std::atomic<int>& captures) {
    std::mt19937 rng(nSeed);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> rate(-4, 4);
    std::uniform_real_distribution<float> percent(0.0f, 100.0f);
    while (std::chrono::steady_clock::now() < end) {
        switch (pick(rng)) {
        case 0:
            EXPECT_EQ(KV_H264_SetPlayPos(h, percent(rng)), 1);
            break;
        case 1:
            EXPECT_EQ(KV_H264_OneByOne(h, 0), 1);
            break;
        case 2:
            EXPECT_EQ(KV_H264_OneByOne(h, 1), 1);
            break;
        case 3:
            KV_H264_PrevFrame(h); // 0 on the first picture
            break;
        case 4:
            EXPECT_EQ(KV_H264_SetPlayRate(h, rate(rng)), 1);
            break;
        case 5:
            EXPECT_EQ(KV_H264_Pause(h, 1), 1);
            break;
        case 6:
            EXPECT_EQ(KV_H264_Pause(h, 0), 1);
            break;
        case 7:
            // 0 when a paused picture could not be written in time.
            KV_H264_CaptureImage(h, ++captures <= kMaxCaptures ? shots.c_str() : nullptr);
            break;
        case 8:
            EXPECT_GE(KV_H264_GetPlayedTime(h), 0);
            break;
        default:
            EXPECT_GE(KV_H264_GetPlayPos(h), 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

TEST(Storm, FourThreadsOfControlsLeaveAHandleThatPlaysOnAndCloses) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // With DISPLAY on the test's X server, SDL's audio start would have
    // D-Bus look for a session bus through it, which leaks its buffers.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    kavtest::Xvfb x;
    kavtest::TestWindow win(352, 288);
    ASSERT_TRUE(win.Ok());
    TempDir dir;
    kavtest::RecordingSpec spec;
    spec.seconds = 10;
    spec.keyint = 25;
    const std::string recording = kavtest::MakeRecording(dir, spec);
    KV_HANDLE h = KV_H264_OpenFile(recording.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture), 1);
    ASSERT_EQ(KV_H264_OpenSound(h), 1);
    ASSERT_TRUE(WaitUntil([] { return g_nPictures >= 5; }, 10000));

    const auto end = std::chrono::steady_clock::now() + kStormTime;
    std::atomic<int> captures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(Storm, h, 1000u + unsigned(i), dir.File("shots"), end,
                             std::ref(captures));
    for (std::thread& t : threads)
        t.join();

    // Played on from the start, at the normal rate, pictures come again.
    ASSERT_EQ(KV_H264_SetPlayRate(h, 0), 1);
    ASSERT_EQ(KV_H264_SetPlayPos(h, 0.0f), 1);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    const int before = g_nPictures;
    EXPECT_TRUE(WaitUntil([before] { return g_nPictures >= before + 10; }, 20000))
        << "no picture after the storm";
    EXPECT_EQ(KV_H264_Stop(h), 0);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}
