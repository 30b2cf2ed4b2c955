// Recordings as cameras make them, played at their own pace: frame rates
// whose intervals are no whole number of milliseconds, bitrates far above one
// read block per frame, with sound; every play rate on small and large frames
// alike; B-frames with stamps in either order; the first picture and Stop on
// time, and the first picture's own interval. Timing is measured with generous room for a loaded
// machine where the machine's speed would matter, and exactly where only the clock does. gtest goes
// first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "camera_probes.h"
#include "clips.h"
#include "kavplay.h"
#include "kavsound_counters.h"
#include "picture_log.h"
#include "playback_probes.h"

#include <cmath>
#include <cstdlib>
#include <string>

using kavtest::Clip;
using kavtest::Hashes;
using kavtest::PicturesLogged;
using kavtest::PicturesLoggedCount;
using kavtest::PicturesPerSecond;
using kavtest::PlayLogged;
using kavtest::SecondsBetween;
using kavtest::ShownPicture;
using kavtest::SleepMs;
using kavtest::StampAt;
using kavtest::StampInPresentationOrder;
using kavtest::TempDir;
using kavtest::VideoChunks;
using kavtest::WaitLogged;
using Clock = std::chrono::steady_clock;

namespace {

KV_SOUND_COUNTERS SoundCounters() {
    KV_SOUND_COUNTERS counters{};
    KV_KavsoundGetCounters(&counters);
    return counters;
}

struct PaceCase {
    double fps;
    int kbps;
    int width, height;
    const char* name;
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
    const Clip clip = kavtest::MakeClip(m_dir, spec);
    const int frames = clip.frames;
    kavtest::Xvfb x;
    ASSERT_TRUE(x.Running());
    kavtest::TestWindow win(64, 64);
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
    // Callbacks are set on a playing handle: paused until then, so that the
    // first picture is seen too.
    kavtest::StartPictureLog(false);
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, kavtest::LogPicture), 1);
    ASSERT_EQ(KV_H264_OpenSound(h), 1);
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    // Sound settles within the first second; from there until the sound of
    // the recording runs out (it is read ahead of the pictures) nothing is
    // dropped and the output never runs dry.
    kavtest::SleepMs(1000);
    const KV_SOUND_COUNTERS settled = SoundCounters();
    kavtest::SleepMs(kPaceSeconds * 1000 - 1000 - 800);
    const KV_SOUND_COUNTERS late = SoundCounters();
    EXPECT_EQ(late.ullDroppedSamples - settled.ullDroppedSamples, 0u);
    EXPECT_EQ(late.ullUnderruns - settled.ullUnderruns, 0u);
    EXPECT_GT(late.ullPlayedSamples - settled.ullPlayedSamples, 8000u * 2);
    ASSERT_TRUE(kavtest::WaitEndMessage(win, 4000));
    const Clock::time_point ended = Clock::now();
    KV_H264_CloseFile(h);

    const std::vector<ShownPicture> shown = PicturesLogged();
    ASSERT_EQ(int(shown.size()), frames);
    // The first picture comes at once; every later one at the stamps' pace.
    EXPECT_LT(SecondsBetween(start, shown[0].at), 0.1);
    const size_t from = size_t(std::lround(c.fps)); // a second in
    const double measured = PicturesPerSecond(shown, from, shown.size() - 1);
    EXPECT_NEAR(measured / c.fps, 1.0, 0.005) << measured << " pictures a second";
    // The end is told once the last picture has been shown, within a second.
    const double after = SecondsBetween(shown.back().at, ended);
    EXPECT_GE(after, 0.0);
    EXPECT_LT(after, 1.0);
}

INSTANTIATE_TEST_SUITE_P(CameraLike, Pace,
                         // Frame rates on small pictures, bitrates on large ones; bench_pace plays
                         // the whole table at 704 x 576.
                         ::testing::Values(PaceCase{25, 1000, 352, 288, "25fps_Cif"},
                                           PaceCase{29.97, 1000, 352, 288, "29_97fps_Cif"},
                                           PaceCase{60, 1000, 352, 288, "60fps_Cif"},
                                           PaceCase{25, 500, 704, 576, "D1_0_5Mbit"},
                                           PaceCase{25, 8000, 704, 576, "D1_8Mbit"},
                                           PaceCase{25, 30000, 704, 576, "D1_30Mbit"}),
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

namespace {

class Timing : public ::testing::Test {
protected:
    TempDir m_dir;
};

class BFrames : public Timing, public ::testing::WithParamInterface<bool> {};

} // namespace

TEST_P(BFrames, PlayAtTheirPaceInPresentationOrderToTheLastPicture) {
    const bool fileOrder = GetParam();
    const Clip clip = kavtest::MakeClip(m_dir, {.frames = 75, .bframes = 3});
    const std::vector<uint8_t> file = kavtest::ReadFile(clip.path);
    const std::vector<size_t> chunks = VideoChunks(file);
    ASSERT_EQ(chunks.size(), 75u);
    // kavmux stamps frames in file order, as they are coded; the other
    // recorders' way is made here from the source's presentation times.
    const auto backward = [&] {
        const std::vector<uint8_t> bytes = kavtest::ReadFile(clip.path);
        int n = 0;
        for (size_t i = 1; i < chunks.size(); ++i)
            n += StampAt(bytes, chunks[i]) < StampAt(bytes, chunks[i - 1]);
        return n;
    };
    ASSERT_EQ(backward(), 0) << "kavmux no longer stamps in file order";
    if (!fileOrder) {
        StampInPresentationOrder(clip.path, m_dir.File("clip.mp4"));
        ASSERT_GT(backward(), 10);
    }

    kavtest::Xvfb x;
    ASSERT_TRUE(x.Running());
    kavtest::TestWindow win(64, 64);
    KV_HANDLE h = PlayLogged(clip.path, true);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(kavtest::WaitEndMessage(win, 8000));
    const std::vector<ShownPicture> shown = PicturesLogged();
    KV_H264_CloseFile(h);
    // The pictures of ffmpeg's own decode, in its order, the last ones too.
    EXPECT_EQ(Hashes(shown), clip.pictures);
    ASSERT_GE(shown.size(), 70u);
    const double pace = kavtest::PicturesPerSecond(shown, 5, 70);
    EXPECT_NEAR(pace / 25, 1.0, 0.02) << pace << " pictures a second";
}

INSTANTIATE_TEST_SUITE_P(Stamps, BFrames, ::testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "RisingInFileOrder" : "PresentationTimes");
});

TEST_F(Timing, TheFirstPictureComesAtOnceAndKeepsItsIntervalAndStopIsPrompt) {
    const Clip clip = kavtest::MakeClip(
        m_dir, {.frames = 50, .audio = true, .source = "color=c=0x2060C0", .pictures = false});
    kavtest::Xvfb x(24, false); // the first picture, not a GL start, is timed
    kavtest::TestWindow win(352, 288);
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    // Warm: the file has been read once.
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    SleepMs(300);
    KV_H264_Stop(h);
    ASSERT_EQ(KV_H264_SetPlayPos(h, 0.0f), 1);
    win.Resize(352, 288);
    const Clock::time_point play = Clock::now();
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    // The window is grey until the blue picture is drawn into it.
    const bool drawn = kavtest::WaitUntil(
        [&] {
            const kavtest::RgbImage shot = win.Screenshot();
            return shot.nWidth == 352 && shot.At(176, 144)[2] > 0x90;
        },
        2000);
    const double first = SecondsBetween(play, Clock::now());
    ASSERT_TRUE(drawn);
    EXPECT_LT(first, 0.1);
    const Clock::time_point stop = Clock::now();
    KV_H264_Stop(h);
    EXPECT_LT(SecondsBetween(stop, Clock::now()), 0.08);

    // Stamps start at 0: the first picture stands for its 40 ms like the rest.
    ASSERT_EQ(KV_H264_SetPlayPos(h, 0.0f), 1);
    kavtest::StartPictureLog(false);
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, kavtest::LogPicture), 1);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(WaitLogged(5));
    const std::vector<ShownPicture> shown = PicturesLogged();
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_NEAR(SecondsBetween(shown[i - 1].at, shown[i].at), 0.040, 0.012) << i;
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}
