// Recordings as cameras make them, played at their own pace through each
// drawing path: frame rates whose intervals are no whole number of
// milliseconds, bitrates far above one read block per frame, reordered
// pictures stamped with their presentation times, with sound; every play rate
// on small and large frames alike. These hold the player to the wall clock
// (with sound on, to the sound output's clock, which the pictures keep):
// they run in the normal tree only, alone (the rules they rest on are tested
// on a fake clock beside their classes). Timing is measured with generous
// room for a loaded machine where the machine's speed would matter, and
// exactly where only the clock does. gtest goes first: Xlib defines None,
// which gtest uses as a name.
#include <gtest/gtest.h>

#include "camera_probes.h"
#include "clips.h"
#include "device_watch.h"
#include "kavplay.h"
#include "kavsound_counters.h"
#include "picture_log.h"
#include "playback_probes.h"

#include <cmath>
#include <cstdlib>
#include <string>

using kavtest::Clip;
using kavtest::PicturesLogged;
using kavtest::PicturesPerSecond;
using kavtest::SecondsBetween;
using kavtest::ShownPicture;
using kavtest::StampInPresentationOrder;
using kavtest::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

KV_SOUND_COUNTERS SoundCounters() {
    KV_SOUND_COUNTERS counters{};
    KV_KavsoundGetCounters(&counters);
    return counters;
}

struct PaceCase {
    const char* name;
    bool glx; // drawn with GL; else with MIT-SHM images
    double fps;
    int kbps;
    int width, height;
    int bframes;
    bool presentationStamps; // stamped as recorders that stamp presentation times do
};

class Pace : public ::testing::TestWithParam<PaceCase> {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // With DISPLAY on the test's X server, SDL's audio start would have
        // D-Bus look for a session bus through it, which leaks its buffers.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    TempDir m_dir;
};

constexpr int kPaceSeconds = 5;

} // namespace

TEST_P(Pace, EveryFrameAtTheStampsPaceWithSoundThatNeitherDropsNorRunsDry) {
    const PaceCase c = GetParam();
    kavtest::ClipSpec spec = kavtest::CameraClip(c.fps, c.kbps, kPaceSeconds);
    spec.width = c.width;
    spec.height = c.height;
    spec.bframes = c.bframes;
    const Clip clip = kavtest::MakeClip(m_dir, spec);
    if (c.presentationStamps)
        StampInPresentationOrder(clip.path, m_dir.File("clip.mp4"));
    const int frames = clip.frames;
    kavtest::Xvfb x(24, c.glx);
    ASSERT_TRUE(x.Running());
    kavtest::TestWindow win(352, 288);
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
    // Callbacks are set on a playing handle: paused until then, so that the
    // first picture is seen too.
    kavtest::StartPictureLog(false);
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, kavtest::LogPicture), 1);
    // The first picture of reordered pictures stamped with their
    // presentation times has no interval to go by yet and stands for a
    // second, longer than the sound queue holds: their sound is not played.
    const bool sound = !c.presentationStamps;
    kavtest::DeviceWatch device;
    if (sound) {
        ASSERT_EQ(KV_H264_OpenSound(h), 1);
    }
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    // Sound settles within the first second; from there until the sound of
    // the recording runs out (it is read ahead of the pictures) nothing is
    // dropped and the output never runs dry.
    kavtest::SleepMs(1000);
    const KV_SOUND_COUNTERS settled = SoundCounters();
    kavtest::SleepMs(kPaceSeconds * 1000 - 1000 - 800);
    const KV_SOUND_COUNTERS late = SoundCounters();
    if (sound) {
        EXPECT_EQ(late.ullDroppedSamples - settled.ullDroppedSamples, 0u);
        EXPECT_EQ(late.ullUnderruns - settled.ullUnderruns, 0u);
        EXPECT_GT(late.ullPlayedSamples - settled.ullPlayedSamples, 8000u * 2);
    }
    ASSERT_TRUE(kavtest::WaitEndMessage(win, 4000));
    const Clock::time_point ended = Clock::now();
    device.Stop();
    KV_H264_Stop(h);
    // Stop is prompt: it waits for none of the threads' naps (taking down GL
    // on the render thread takes a time of its own).
    if (!c.glx) {
        EXPECT_LT(SecondsBetween(ended, Clock::now()), 0.08);
    }
    KV_H264_CloseFile(h);

    const std::vector<ShownPicture> shown = PicturesLogged();
    ASSERT_EQ(int(shown.size()), frames);
    // The first picture comes at once (GL's start on the render thread, its
    // context and shaders, takes a time of its own); every later one at the
    // stamps' pace.
    if (!c.glx) {
        EXPECT_LT(SecondsBetween(start, shown[0].at), 0.1);
    }
    // Stamps start at 0: the first picture stands for its interval like the
    // rest.
    if (!c.presentationStamps) {
        EXPECT_NEAR(SecondsBetween(shown[0].at, shown[1].at), 1 / c.fps, 0.012);
    }
    const size_t from = size_t(std::lround(c.fps)); // a second in
    const double measured = PicturesPerSecond(shown, from, shown.size() - 1);
    // With sound on, the pictures keep the output's pace, which SDL's dummy
    // driver sets by its sleeps: seconds of sound a second.
    double a = 0, b = 1.0 / 8000;
    if (sound)
        device.Fit(start, &a, &b);
    const double pace = 1.0 / (8000 * b);
    EXPECT_NEAR(measured / (c.fps * pace), 1.0, 0.005)
        << measured << " pictures a second, the sound at " << pace;
    // The end is told once the last picture has been shown, within a second.
    const double after = SecondsBetween(shown.back().at, ended);
    EXPECT_GE(after, 0.0);
    EXPECT_LT(after, 1.0);
}

INSTANTIATE_TEST_SUITE_P(DrawingPaths, Pace,
                         // GL: a frame rate of fractional intervals on large frames at a bitrate
                         // of many read blocks a frame. Images: 60 fps (fractional too) with
                         // B-frames stamped with their presentation times. bench_pace plays a
                         // whole table of rates and bitrates at 704 x 576.
                         ::testing::Values(PaceCase{"Glx_29_97fps_D1_8Mbit", true, 30000.0 / 1001,
                                                    8000, 704, 576, 0, false},
                                           PaceCase{"Shm_60fps_Cif_PresentationStamps", false, 60,
                                                    1000, 352, 288, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct RateCase {
    int width, height, kbps;
    const char* name;
};

class Rates : public ::testing::TestWithParam<RateCase> {
protected:
    TempDir m_dir;
};

// Pictures a second that a rate gives at 25 fps: the reader's pace below 0,
// 1 + extra pictures a tick above.
double ExpectedPictures(int rate) {
    return rate < 0 ? 25.0 / (-2.0 * rate) : 25.0 * (rate + 1);
}

} // namespace

TEST_P(Rates, EveryRateHasItsSpeedForSmallAndLargeFramesAlike) {
    const RateCase c = GetParam();
    const Clip clip = kavtest::MakeClip(
        m_dir,
        {.width = c.width, .height = c.height, .frames = 250, .kbps = c.kbps, .pictures = false});
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    for (int rate : {-4, -3, -2, -1, 1, 2, 3, 4}) {
        // Each rate from the start of the recording, measured over at least
        // a second and a half, after the pictures read ahead at another pace.
        ASSERT_EQ(KV_H264_SetPlayPos(h, 0.0f), 1);
        ASSERT_EQ(KV_H264_SetPlayRate(h, rate), 1);
        kavtest::StartPictureLog(false);
        ASSERT_EQ(KV_H264_Play(h, 0), 1);
        ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, kavtest::LogPicture), 1);
        const double want = ExpectedPictures(rate);
        const size_t settle = 12, measure = size_t(std::ceil(want * 1.5)) + 2;
        ASSERT_TRUE(
            kavtest::WaitUntil([&] { return kavtest::PicturesLoggedCount() > settle + measure; },
                               int(1000 * (settle + measure) / want) + 10000))
            << "rate " << rate;
        KV_H264_Stop(h);
        const std::vector<ShownPicture> shown = PicturesLogged();
        const double got = PicturesPerSecond(shown, settle, settle + measure);
        EXPECT_NEAR(got / want, 1.0, 0.05) << "rate " << rate << ": " << got << " a second";
    }
    // The extra pictures of fast rates are the process's: back to none.
    ASSERT_EQ(KV_H264_SetPlayRate(h, 0), 1);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Rates,
                         ::testing::Values(RateCase{352, 288, 300, "Cif_0_3Mbit"},
                                           RateCase{704, 576, 8000, "D1_8Mbit"}),
                         [](const auto& info) { return std::string(info.param.name); });
