// Exact frame steps back and forth on real recordings: each picture shown is
// the one ffmpeg decodes for that frame, also across key-frame groups.
// gtest first: the X11 headers behind the probes define None.
#include <gtest/gtest.h>

#include "camera_probes.h"
#include "clips.h"
#include "kavplay.h"
#include "playback_probes.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using kavtest::Clip;
using kavtest::TempDir;
using kavtest::WaitUntil;

namespace {

constexpr int64_t kOffset = 3000000; // stamps start at 3 s

struct Shown {
    std::mutex lock;
    std::vector<uint64_t> hashes;
    std::vector<int> pixels;
    std::vector<int> seconds;

    size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return hashes.size();
    }
    uint64_t Last() {
        std::lock_guard<std::mutex> g(lock);
        return hashes.back();
    }
    int LastSecond() {
        std::lock_guard<std::mutex> g(lock);
        return seconds.empty() ? -1 : seconds.back();
    }
};

Shown g_shown;

int KV_CALL OnPicture(int pixels, unsigned char* picture) {
    const uint64_t hash = kavtest::PictureHash(picture, size_t(pixels) * 2);
    std::lock_guard<std::mutex> g(g_shown.lock);
    g_shown.hashes.push_back(hash);
    g_shown.pixels.push_back(pixels);
    return 0;
}

int KV_CALL OnFrameInfo(int, int seconds) {
    std::lock_guard<std::mutex> g(g_shown.lock);
    g_shown.seconds.push_back(seconds);
    return 0;
}

// Waits until no picture has come for 400 ms.
void Settle() {
    size_t count = g_shown.Count();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const size_t now = g_shown.Count();
        if (now == count)
            return;
        count = now;
    }
}

int FrameOf(const Clip& clip, uint64_t hash) {
    const auto at = std::find(clip.pictures.begin(), clip.pictures.end(), hash);
    return at == clip.pictures.end() ? -1 : int(at - clip.pictures.begin());
}

// The time of each picture: the recording's video stamps in rising order,
// whether they were written in presentation order or in decode order.
std::vector<int64_t> PictureTimes(const Clip& clip) {
    const std::vector<uint8_t> file = kavtest::ReadFile(clip.path);
    std::vector<int64_t> times;
    for (size_t chunk : kavtest::VideoChunks(file))
        times.push_back(kavtest::StampAt(file, chunk));
    std::sort(times.begin(), times.end());
    return times;
}

// One step: exactly one picture arrives before the call returns, and it is
// ffmpeg's picture of `frame`, with its second and played time.
void ExpectStepShows(const Clip& clip, const std::vector<int64_t>& times, KV_HANDLE h, int result,
                     size_t before, int frame) {
    ASSERT_EQ(result, 1) << "to frame " << frame;
    ASSERT_EQ(g_shown.Count(), before + 1) << "to frame " << frame;
    EXPECT_EQ(FrameOf(clip, g_shown.Last()), frame);
    EXPECT_EQ(g_shown.LastSecond(), int(times[size_t(frame)] / 1000000)) << frame;
    EXPECT_EQ(KV_H264_GetPlayedTime(h), int((times[size_t(frame)] - times[0]) / 1000000)) << frame;
}

struct StepCase {
    int width, height, frames, keyint, playTo;
    int bframes = 0;
    // Stamps as a recorder that writes presentation times makes them (they
    // go back and forth in file order), instead of kavmux's decode times.
    bool presentationStamps = false;
    std::string x264 = "";
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << (c.bframes ? " with B-frames" : "")
        << (c.presentationStamps ? " stamped in presentation order" : "");
}

class PrevFrame : public ::testing::TestWithParam<StepCase> {};

} // namespace

TEST_P(PrevFrame, StepsBackAcrossGroupsAndForwardAgainShowFfmpegsPictures) {
    const StepCase c = GetParam();
    TempDir dir;
    const Clip clip = kavtest::MakeClip(dir, {.width = c.width,
                                              .height = c.height,
                                              .frames = c.frames,
                                              .keyint = c.keyint,
                                              .timeOffset = kOffset,
                                              .bframes = c.bframes,
                                              .x264 = c.x264});
    if (c.presentationStamps)
        kavtest::StampInPresentationOrder(clip.path, dir.File("clip.mp4"));
    const std::vector<int64_t> times = PictureTimes(clip);
    {
        std::lock_guard<std::mutex> g(g_shown.lock);
        g_shown.hashes.clear();
        g_shown.pixels.clear();
        g_shown.seconds.clear();
    }
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 1, OnPicture), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameInfo(h, 1, OnFrameInfo), 1);
    ASSERT_TRUE(WaitUntil([&] { return g_shown.Count() >= size_t(c.playTo); }, 15000));
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    Settle();
    const int k = FrameOf(clip, g_shown.Last());
    // Far enough in that the steps back cross two group boundaries: they go
    // to 3 frames before the second boundary behind frame k.
    ASSERT_GE(k, 2 * c.keyint);
    const int back = k - ((k / c.keyint - 1) * c.keyint - 3);
    for (int n = 1; n <= back && !HasFatalFailure(); ++n) {
        const size_t before = g_shown.Count();
        ExpectStepShows(clip, times, h, KV_H264_PrevFrame(h), before, k - n);
    }
    EXPECT_EQ(g_shown.pixels.back(), g_shown.pixels.front());
    // Forward again, over a group boundary.
    const int from = k - back;
    for (int n = 1; n <= c.keyint + 2 && !HasFatalFailure(); ++n) {
        const size_t before = g_shown.Count();
        ExpectStepShows(clip, times, h, KV_H264_OneByOne(h, 0), before, from + n);
    }
    // Back to the first picture: there the answer is 0 and nothing is shown.
    int frame = from + c.keyint + 2;
    while (frame > 0 && !HasFatalFailure()) {
        const size_t before = g_shown.Count();
        ExpectStepShows(clip, times, h, KV_H264_PrevFrame(h), before, --frame);
    }
    const size_t atFirst = g_shown.Count();
    EXPECT_EQ(KV_H264_PrevFrame(h), 0);
    EXPECT_EQ(g_shown.Count(), atFirst);
    // Playing on goes from the start of the group shown, here the first frame.
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return g_shown.Count() >= atFirst + 5; }, 5000));
    {
        std::lock_guard<std::mutex> g(g_shown.lock);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(FrameOf(clip, g_shown.hashes[atFirst + i]), int(i)) << i;
    }
    KV_H264_Stop(h);
    EXPECT_EQ(KV_H264_PrevFrame(h), 0);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PrevFrame,
    ::testing::Values(StepCase{352, 288, 100, 20, 70}, StepCase{704, 576, 75, 25, 60},
                      StepCase{352, 288, 100, 20, 70, 2}, StepCase{352, 288, 100, 20, 70, 2, true},
                      StepCase{352, 288, 100, 20, 70, 0, false, "intra-refresh=1"},
                      // More pictures a group than are kept: the next ones
                      // are decoded ahead while the kept ones are shown.
                      StepCase{1920, 1080, 150, 50, 110}),
    [](const auto& info) {
        return std::to_string(info.param.width) + (info.param.bframes ? "BFrames" : "") +
               (info.param.x264.empty() ? "" : "IntraRefresh") +
               (info.param.presentationStamps ? "InPresentationOrder" : "");
    });

TEST(PrevFrameAfter, ASeekAndAStopAndPlayStepBackFromThePictureOnScreen) {
    TempDir dir;
    const Clip clip = kavtest::MakeClip(dir, {.frames = 150, .keyint = 25, .timeOffset = kOffset});
    const std::vector<int64_t> times = PictureTimes(clip);
    {
        std::lock_guard<std::mutex> g(g_shown.lock);
        g_shown.hashes.clear();
        g_shown.seconds.clear();
    }
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    // Plays a while, pauses, and steps back once from the picture on screen.
    auto playPauseAndStep = [&](const char* when) {
        const size_t start = g_shown.Count();
        ASSERT_EQ(KV_H264_Pause(h, 0), 1);
        ASSERT_TRUE(WaitUntil([&] { return g_shown.Count() >= start + 20; }, 10000)) << when;
        ASSERT_EQ(KV_H264_Pause(h, 1), 1);
        Settle();
        const int k = FrameOf(clip, g_shown.Last());
        ASSERT_GT(k, 0) << when;
        ExpectStepShows(clip, times, h, KV_H264_PrevFrame(h), g_shown.Count(), k - 1);
    };
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 1, OnPicture), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameInfo(h, 1, OnFrameInfo), 1);
    playPauseAndStep("from the start");
    ASSERT_EQ(KV_H264_SetPlayPos(h, 60.0f), 1);
    playPauseAndStep("after a seek");
    KV_H264_Stop(h);
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 1, OnPicture), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameInfo(h, 1, OnFrameInfo), 1);
    playPauseAndStep("after Stop and Play");
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

namespace {

// Makes a step and waits for the one picture it shows, before the call
// returns or after: it is ffmpeg's picture of a frame, and no other comes
// after it. The frame, or -1.
int StepShown(const Clip& clip, KV_HANDLE h, int backward) {
    const size_t before = g_shown.Count();
    EXPECT_EQ(KV_H264_OneByOne(h, backward), 1);
    if (!WaitUntil([&] { return g_shown.Count() > before; }, 5000))
        return -1;
    Settle();
    EXPECT_EQ(g_shown.Count(), before + 1);
    return FrameOf(clip, g_shown.Last());
}

class OneByOne : public ::testing::TestWithParam<StepCase> {};

} // namespace

// Steps of the frame-step call, on streams whose later key frames are IDR
// pictures and on streams whose later clean starts are only recovery points:
// forward shows the next picture, back the key frame before what was read,
// and forward again the picture after that key frame, each ffmpeg's picture.
TEST_P(OneByOne, StepsShowFfmpegsPicturesOnKeyFramesAndRecoveryPoints) {
    const StepCase c = GetParam();
    TempDir dir;
    const Clip clip = kavtest::MakeClip(dir, {.width = c.width,
                                              .height = c.height,
                                              .frames = c.frames,
                                              .keyint = c.keyint,
                                              .timeOffset = kOffset,
                                              .x264 = c.x264});
    {
        std::lock_guard<std::mutex> g(g_shown.lock);
        g_shown.hashes.clear();
        g_shown.pixels.clear();
        g_shown.seconds.clear();
    }
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 1, OnPicture), 1);
    ASSERT_TRUE(WaitUntil([&] { return g_shown.Count() >= size_t(c.playTo); }, 15000));
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    Settle();
    int frame = FrameOf(clip, g_shown.Last());
    ASSERT_GE(frame, 2 * c.keyint);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(StepShown(clip, h, 0), ++frame);
    // Back twice: two key frames in a row, the first at or before the last
    // frame read, which is less than a group ahead of the one on screen.
    const int key = StepShown(clip, h, 1);
    EXPECT_EQ(key % c.keyint, 0) << key;
    EXPECT_GT(key, frame - 2 * c.keyint);
    EXPECT_LE(key, frame + c.keyint);
    EXPECT_EQ(StepShown(clip, h, 1), key - c.keyint);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(StepShown(clip, h, 0), key - c.keyint + n);
    // Playing on reads from that key frame: only ffmpeg's pictures, in
    // order, from one at or after it.
    const size_t resumed = g_shown.Count();
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return g_shown.Count() >= resumed + c.keyint + 5; }, 10000));
    {
        std::lock_guard<std::mutex> g(g_shown.lock);
        int last = FrameOf(clip, g_shown.hashes[resumed]);
        EXPECT_GE(last, key - c.keyint);
        for (size_t i = resumed + 1; i < g_shown.hashes.size(); ++i) {
            const int f = FrameOf(clip, g_shown.hashes[i]);
            EXPECT_EQ(f, last + 1) << i - resumed;
            last = f;
        }
    }
    KV_H264_Stop(h);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, OneByOne,
    ::testing::Values(StepCase{352, 288, 150, 25, 70},
                      StepCase{352, 288, 150, 25, 70, 0, false, "intra-refresh=1"}),
    [](const auto& info) { return info.param.x264.empty() ? "KeyFrames" : "RecoveryPoints"; });
