// Playback from end to end on real recordings: the reader and render threads,
// pacing, rates, pause, steps, seeking, stop and play again, many handles.
#include "clips.h"
#include "kavplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

using kavtest::Clip;
using kavtest::ClipSpec;
using kavtest::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

struct Picture {
    uint64_t hash;
    int pixels;
    Clock::time_point at;
};

// What the callbacks of every handle saw. Pictures are told apart by the
// address of the picture buffer, which each playback has its own of.
struct Recorder {
    std::mutex lock;
    std::map<const void*, std::vector<Picture>> pictures;
    std::map<int, std::vector<int>> seconds; // by user value
    std::atomic<int> slowMs{0};

    void Clear() {
        std::lock_guard<std::mutex> g(lock);
        pictures.clear();
        seconds.clear();
        slowMs = 0;
    }
    size_t TotalPictures() {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (auto& [k, v] : pictures)
            n += v.size();
        return n;
    }
    std::vector<Picture> OnlyPictures() {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_LE(pictures.size(), 1u);
        return pictures.empty() ? std::vector<Picture>{} : pictures.begin()->second;
    }
    std::vector<int> Seconds(int user) {
        std::lock_guard<std::mutex> g(lock);
        return seconds[user];
    }
};

Recorder g_rec;

int KV_CALL OnPicture(int pixels, unsigned char* picture) {
    const uint64_t hash = kavtest::PictureHash(picture, size_t(pixels) * 2);
    int slow;
    {
        std::lock_guard<std::mutex> g(g_rec.lock);
        g_rec.pictures[picture].push_back({hash, pixels, Clock::now()});
        slow = g_rec.slowMs;
    }
    if (slow)
        std::this_thread::sleep_for(std::chrono::milliseconds(slow));
    return 0;
}

int KV_CALL OnFrameInfo(int user, int seconds) {
    std::lock_guard<std::mutex> g(g_rec.lock);
    g_rec.seconds[user].push_back(seconds);
    return 0;
}

template <typename F> bool WaitFor(F done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double Between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

class Playback : public ::testing::Test {
protected:
    void SetUp() override { g_rec.Clear(); }

    static KV_HANDLE Open(const Clip& clip) {
        KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
        EXPECT_NE(h, nullptr) << clip.path;
        return h;
    }
    // The extra frames of a fast rate are shared by every handle: a test
    // puts the rate back before it lets a handle go.
    static void Close(KV_HANDLE h) {
        KV_H264_SetPlayRate(h, 0);
        EXPECT_EQ(KV_H264_CloseFile(h), 1);
    }
    static void Register(KV_HANDLE h, int user) {
        ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, user, OnPicture), 1);
        ASSERT_EQ(KV_H264_SetCallBackFrameInfo(h, user, OnFrameInfo), 1);
    }
    // Callbacks are set on a playing handle: it starts paused, so that none
    // of its pictures comes before them, however late this thread runs.
    static void PlayRegistered(KV_HANDLE h, int user) {
        ASSERT_EQ(KV_H264_Pause(h, 1), 1);
        ASSERT_EQ(KV_H264_Play(h, 0), 1);
        Register(h, user);
        ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    }

    TempDir m_dir;
};

} // namespace

TEST_F(Playback, EveryFrameIsShownInOrderAtThePaceOfItsStamps) {
    const Clip clip = kavtest::MakeClip(m_dir, {.frames = 50, .keyint = 10, .timeOffset = 5000000});
    KV_HANDLE h = Open(clip);
    const auto start = Clock::now();
    PlayRegistered(h, 7);
    ASSERT_TRUE(WaitFor([] { return g_rec.TotalPictures() >= 50; }, 15));
    Sleep(200);
    const std::vector<Picture> shown = g_rec.OnlyPictures();
    ASSERT_EQ(shown.size(), clip.pictures.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].hash, clip.pictures[i]) << "picture " << i;
        EXPECT_EQ(shown[i].pixels, 352 * 288);
    }
    // 49 intervals of 40 ms between the first picture and the last.
    const double span = Between(shown.front().at, shown.back().at);
    EXPECT_GT(span, 1.8);
    EXPECT_LT(span, 4.0);
    EXPECT_LT(Between(start, shown.front().at), 2.0);
    // Every frame after the first is reported with its second, in order.
    const std::vector<int> seconds = g_rec.Seconds(7);
    ASSERT_EQ(seconds.size(), 49u);
    EXPECT_EQ(seconds.front(), 5);
    EXPECT_EQ(seconds.back(), 6);
    EXPECT_TRUE(std::is_sorted(seconds.begin(), seconds.end()));
    EXPECT_EQ(KV_H264_GetPlayedTime(h), 1);
    EXPECT_EQ(KV_H264_GetPlayPos(h), int(kavtest::ReadFile(clip.path).size()));
    EXPECT_EQ(KV_H264_Stop(h), 0);
    Close(h);
}

TEST_F(Playback, TinyFramesAreAllShown) {
    // A still picture: one read block holds far more frames than the frame buffer.
    const Clip clip = kavtest::MakeClip(m_dir, {.frames = 75, .audio = true, .source = "color"});
    KV_HANDLE h = Open(clip);
    PlayRegistered(h, 1);
    ASSERT_TRUE(WaitFor([] { return g_rec.TotalPictures() >= 75; }, 10)) << g_rec.TotalPictures();
    const std::vector<Picture> shown = g_rec.OnlyPictures();
    EXPECT_GT(Between(shown.front().at, shown.back().at), 2.5);
    KV_H264_Stop(h);
    Close(h);
}

TEST_F(Playback, OnlyPicturesOfAPlayableWidthStartPlayback) {
    struct Case {
        int width, height, pixels;
    } cases[] = {{96, 96, 0}, {800, 448, 800 * 448}, {704, 288, 704 * 576}};
    for (const Case& c : cases) {
        g_rec.Clear();
        const Clip clip =
            kavtest::MakeClip(m_dir, {.width = c.width, .height = c.height, .frames = 10},
                              "w" + std::to_string(c.width));
        KV_HANDLE h = Open(clip);
        PlayRegistered(h, 1);
        if (c.pixels) {
            ASSERT_TRUE(WaitFor([] { return g_rec.TotalPictures() >= 10; }, 10)) << c.width;
            const std::vector<Picture> shown = g_rec.OnlyPictures();
            EXPECT_EQ(shown[0].pixels, c.pixels);
            EXPECT_EQ(shown[0].hash, clip.pictures[0]); // field pictures: every row twice
            EXPECT_EQ(shown[9].hash, clip.pictures[9]);
        } else {
            Sleep(1500);
            EXPECT_EQ(g_rec.TotalPictures(), 0u) << c.width;
        }
        KV_H264_Stop(h);
        Close(h);
    }
}

namespace {

// How many pictures each paced tick showed. A tick's steps run back to back
// and the next tick is due a frame interval after it, so a gap of more than
// half an interval between two pictures is where a tick ends: read from the
// pictures' order in time, not from how long the run took, which the
// machine's load decides.
std::vector<int> PicturesPerTick(const std::vector<Picture>& shown, double dIntervalSeconds) {
    std::vector<int> ticks;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (i == 0 || Between(shown[i - 1].at, shown[i].at) > dIntervalSeconds / 2)
            ticks.push_back(0);
        ++ticks.back();
    }
    return ticks;
}

int Median(std::vector<int> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

TEST_F(Playback, FasterRatesShowMoreFramesPerTick) {
    // Each tick of rate n shows 1 + n pictures; the ticks keep the stamps'
    // pace (a tick is never early, so 50 pictures at the normal rate take at
    // least their 49 intervals, whatever the load). Small pictures, so that
    // even five steps under a sanitizer leave a gap before the next tick.
    const Clip clip = kavtest::MakeClip(m_dir, {.width = 176, .height = 144, .frames = 50});
    KV_HANDLE h = Open(clip);
    for (int rate : {0, 1, 2, 4}) {
        g_rec.Clear();
        ASSERT_EQ(KV_H264_SetPlayPos(h, 0.0f), 1);
        ASSERT_EQ(KV_H264_SetPlayRate(h, rate), 1);
        PlayRegistered(h, 1);
        ASSERT_TRUE(WaitFor([] { return g_rec.TotalPictures() >= 50; }, 10))
            << "rate " << rate << ": " << g_rec.TotalPictures() << " pictures";
        KV_H264_Stop(h);
        const std::vector<Picture> shown = g_rec.OnlyPictures();
        const std::vector<int> ticks = PicturesPerTick(shown, 0.040);
        EXPECT_EQ(Median(ticks), 1 + rate) << "rate " << rate << ", " << ticks.size() << " ticks";
        if (rate == 0) {
            EXPECT_GT(Between(shown.front().at, shown.back().at), 49 * 0.040 - 0.01);
        }
    }
    Close(h);
}

TEST_F(Playback, SlowerRatesFeedLargeFramesMoreSlowly) {
    // Frames larger than one read block: the reader's pace decides the speed
    // once the first ten frames, read without waiting, have been shown.
    const Clip clip = kavtest::MakeClip(m_dir, {.frames = 26, .keyint = 1, .qp = 10});
    KV_HANDLE h = Open(clip);
    std::map<int, double> took;
    for (int rate : {0, -1}) {
        g_rec.Clear();
        ASSERT_EQ(KV_H264_SetPlayPos(h, 0.0f), 1);
        ASSERT_EQ(KV_H264_SetPlayRate(h, rate), 1);
        PlayRegistered(h, 1);
        ASSERT_TRUE(WaitFor([] { return g_rec.TotalPictures() >= 26; }, 20)) << rate;
        const std::vector<Picture> shown = g_rec.OnlyPictures();
        took[rate] = Between(shown[12].at, shown[25].at);
        KV_H264_Stop(h);
    }
    EXPECT_GT(took[-1], took[0] * 1.5);
    Close(h);
}

TEST_F(Playback, PauseStopsFeedingAndFreezesThePlayedTime) {
    const Clip clip = kavtest::MakeClip(m_dir, {.frames = 100});
    KV_HANDLE h = Open(clip);
    PlayRegistered(h, 1);
    ASSERT_TRUE(WaitFor([] { return g_rec.TotalPictures() >= 30; }, 10));
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    const int played = KV_H264_GetPlayedTime(h);
    Sleep(800); // the frames already held are shown, then nothing
    const size_t held = g_rec.TotalPictures();
    Sleep(400);
    EXPECT_EQ(g_rec.TotalPictures(), held);
    EXPECT_LT(held, 100u);
    EXPECT_EQ(KV_H264_GetPlayedTime(h), played);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(WaitFor([] { return g_rec.TotalPictures() >= 100; }, 10));
    const std::vector<Picture> shown = g_rec.OnlyPictures();
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].hash, clip.pictures[i]) << i;
    KV_H264_Stop(h);
    Close(h);
}

TEST_F(Playback, StepsBackLandOnEarlierKeyFramesAndForwardGoesOnFromThere) {
    // Key frames every second; stamps from 10 s.
    const Clip clip =
        kavtest::MakeClip(m_dir, {.frames = 125, .keyint = 25, .timeOffset = 10000000});
    KV_HANDLE h = Open(clip);
    PlayRegistered(h, 3);
    ASSERT_TRUE(WaitFor([] { return g_rec.Seconds(3).size() >= 75; }, 10));
    std::vector<int> landed;
    for (int step = 0; step < 2; ++step) {
        const size_t before = g_rec.Seconds(3).size();
        ASSERT_EQ(KV_H264_OneByOne(h, 1), 1);
        ASSERT_TRUE(WaitFor([&] { return g_rec.Seconds(3).size() > before; }, 5));
        landed.push_back(g_rec.Seconds(3)[before]);
    }
    EXPECT_EQ(landed[1], landed[0] - 1);
    EXPECT_GE(landed[0], 11);
    // Paused: nothing more arrives once the step's frames are shown.
    Sleep(600);
    const size_t settled = g_rec.Seconds(3).size();
    Sleep(300);
    EXPECT_EQ(g_rec.Seconds(3).size(), settled);
    // Forward from a backward step goes on from the marker found last.
    ASSERT_EQ(KV_H264_OneByOne(h, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return g_rec.Seconds(3).size() > settled; }, 5));
    EXPECT_EQ(g_rec.Seconds(3)[settled], landed[1]);
    KV_H264_Stop(h);
    Close(h);
}

TEST_F(Playback, SeekingWorksWhilePlayingAndWhilePaused) {
    const Clip clip =
        kavtest::MakeClip(m_dir, {.frames = 150, .keyint = 25, .timeOffset = 2000000});
    KV_HANDLE h = Open(clip);
    PlayRegistered(h, 1);
    ASSERT_TRUE(WaitFor([] { return g_rec.Seconds(1).size() >= 5; }, 10));
    ASSERT_EQ(KV_H264_SetPlayPos(h, 60.0f), 1);
    ASSERT_TRUE(WaitFor([] { return g_rec.Seconds(1).back() >= 5; }, 5));
    // The played time follows the clock once the frame is shown.
    EXPECT_TRUE(WaitFor([h] { return KV_H264_GetPlayedTime(h) >= 3; }, 2));

    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    ASSERT_EQ(KV_H264_SetPlayPos(h, 10.0f), 1);
    EXPECT_EQ(KV_H264_GetPlayedTime(h), 0); // the chunk found is already the current one
    const size_t before = g_rec.Seconds(1).size();
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return g_rec.Seconds(1).size() > before + 3; }, 5));
    EXPECT_LE(g_rec.Seconds(1)[before + 3], 3);
    KV_H264_Stop(h);
    Close(h);
}

TEST_F(Playback, StopAndPlayAgainGoOnWithAFreshEngine) {
    const Clip clip = kavtest::MakeClip(m_dir, {.frames = 100});
    KV_HANDLE h = Open(clip);
    PlayRegistered(h, 1);
    ASSERT_TRUE(WaitFor([] { return g_rec.TotalPictures() >= 20; }, 10));
    // Play while playing ends playback and answers 0.
    EXPECT_EQ(KV_H264_Play(h, 0), 0);
    EXPECT_EQ(KV_H264_SetCallBackFrameYUVData(h, 1, OnPicture), 0);
    const size_t stopped = g_rec.TotalPictures();
    const int pos = KV_H264_GetPlayPos(h);
    Sleep(200);
    EXPECT_EQ(g_rec.TotalPictures(), stopped);

    g_rec.Clear();
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    Sleep(500);
    EXPECT_EQ(g_rec.TotalPictures(), 0u); // a fresh engine has no callbacks
    Register(h, 1);
    ASSERT_TRUE(WaitFor([] { return g_rec.TotalPictures() >= 5; }, 5));
    EXPECT_GT(KV_H264_GetPlayPos(h), pos); // reading went on from where it was
    KV_H264_Stop(h);
    Close(h);
}

TEST_F(Playback, EightHandlesPlayAtOnceAndCloseWhilePlaying) {
    std::vector<Clip> clips;
    for (int i = 0; i < 2; ++i)
        clips.push_back(kavtest::MakeClip(m_dir, {.frames = 40 + 10 * i}, "c" + std::to_string(i)));
    std::vector<KV_HANDLE> handles;
    for (int i = 0; i < 8; ++i) {
        handles.push_back(Open(clips[size_t(i % 2)]));
        PlayRegistered(handles.back(), i);
    }
    g_rec.slowMs = 5;
    ASSERT_TRUE(WaitFor([] { return g_rec.TotalPictures() >= 4 * 40 + 4 * 50; }, 20));
    {
        std::lock_guard<std::mutex> g(g_rec.lock);
        ASSERT_EQ(g_rec.pictures.size(), 8u);
        for (auto& [buffer, shown] : g_rec.pictures) {
            const Clip& clip = shown.size() == 40 ? clips[0] : clips[1];
            ASSERT_EQ(shown.size(), clip.pictures.size());
            for (size_t k = 0; k < shown.size(); ++k)
                EXPECT_EQ(shown[k].hash, clip.pictures[k]);
        }
    }
    // Close each while it plays again; nothing arrives after the close.
    g_rec.slowMs = 30;
    for (KV_HANDLE h : handles) {
        ASSERT_EQ(KV_H264_SetPlayPos(h, 0.0f), 1);
    }
    Sleep(300);
    for (KV_HANDLE h : handles)
        Close(h);
    const size_t after = g_rec.TotalPictures();
    Sleep(300);
    EXPECT_EQ(g_rec.TotalPictures(), after);
}
