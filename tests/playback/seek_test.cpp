// Seeks on real recordings: every picture shown, before and after a seek,
// playing or paused, is one that ffmpeg decodes from the same stream; a seek
// shows from the key frame at or before the chunk it lands on.
// gtest first: the X11 headers behind the probes define None.
#include <gtest/gtest.h>

#include "camera_probes.h"
#include "clips.h"
#include "kavplay.h"
#include "picture_log.h"
#include "playback_probes.h"
#include "test_support.h"

#include <algorithm>
#include <string>
#include <vector>

using kavtest::Clip;
using kavtest::TempDir;
using kavtest::WaitUntil;

namespace {

struct SeekCase {
    const char* name;
    int frames, keyint, bframes;
    std::string x264;
};

void PrintTo(const SeekCase& c, std::ostream* os) {
    *os << c.name;
}

int FrameOf(const Clip& clip, uint64_t hash) {
    const auto at = std::find(clip.pictures.begin(), clip.pictures.end(), hash);
    return at == clip.pictures.end() ? -1 : int(at - clip.pictures.begin());
}

// Where a seek to `percent` lands: the index in file order of the first
// video chunk at or after the target offset, and its stamp.
struct Landing {
    int frame;
    int64_t stamp;
};

Landing LandingOf(const std::vector<uint8_t>& file, float percent) {
    const std::vector<size_t> chunks = kavtest::VideoChunks(file);
    const int64_t first = int64_t(chunks.front());
    const int64_t step = (int64_t(file.size()) - first) / 100;
    const int64_t target = first + int64_t(double(step) * double(percent));
    for (size_t i = 0; i < chunks.size(); ++i)
        if (int64_t(chunks[i]) >= target)
            return {int(i), kavtest::StampAt(file, chunks[i])};
    return {-1, 0};
}

// Waits until no picture has come for 400 ms.
void Settle() {
    size_t count = kavtest::PicturesLoggedCount();
    for (;;) {
        kavtest::SleepMs(400);
        const size_t now = kavtest::PicturesLoggedCount();
        if (now == count)
            return;
        count = now;
    }
}

std::vector<int> FramesFrom(const Clip& clip, size_t from) {
    std::vector<int> frames;
    const std::vector<kavtest::ShownPicture> shown = kavtest::PicturesLogged();
    for (size_t i = from; i < shown.size(); ++i)
        frames.push_back(FrameOf(clip, shown[i].hash));
    return frames;
}

// The first picture from the new place is the first right one at or after
// the key frame (a recovery point's pictures come out once it is complete,
// within one group), and playback goes on frame after frame from there.
void ExpectRunFrom(const std::vector<int>& frames, int key, int window, const char* when) {
    const auto start = std::find_if(frames.begin(), frames.end(),
                                    [&](int f) { return f >= key && f < key + window; });
    ASSERT_NE(start, frames.end()) << when;
    for (auto f = start + 1; f != frames.end(); ++f)
        EXPECT_EQ(*f, *(f - 1) + 1) << when << " after frame " << *start;
}

class Seek : public ::testing::TestWithParam<SeekCase> {};

} // namespace

TEST_P(Seek, ShowsOnlyFfmpegsPicturesFromTheKeyFrameOnPausedAndPlaying) {
    const SeekCase c = GetParam();
    TempDir dir;
    const Clip clip = kavtest::MakeClip(
        dir,
        {.frames = c.frames, .keyint = c.keyint, .bframes = c.bframes, .x264 = c.x264});
    const std::vector<uint8_t> file = kavtest::ReadFile(clip.path);
    const int64_t firstStamp = kavtest::StampAt(file, kavtest::VideoChunks(file).front());
    KV_HANDLE h = kavtest::PlayLogged(clip.path, true);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(kavtest::WaitLogged(10, 10000));
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    Settle();

    // Paused: the picture at the new place comes at once, and only it.
    const float pausedAt = 45.0f;
    const Landing paused = LandingOf(file, pausedAt);
    const int pausedKey = paused.frame / c.keyint * c.keyint;
    size_t before = kavtest::PicturesLoggedCount();
    ASSERT_EQ(KV_H264_SetPlayPos(h, pausedAt), 1);
    ASSERT_TRUE(kavtest::WaitLogged(before + 1, 5000));
    Settle();
    std::vector<int> frames = FramesFrom(clip, before);
    ASSERT_FALSE(frames.empty());
    if (c.x264.empty())
        EXPECT_EQ(frames, std::vector<int>{pausedKey}) << "landed on frame " << paused.frame;
    else
        ExpectRunFrom(frames, pausedKey, c.keyint, "paused");
    EXPECT_EQ(KV_H264_GetPlayedTime(h), int((paused.stamp - firstStamp) / 1000000));

    // Playing: on from there, and a seek while playing.
    before = kavtest::PicturesLoggedCount();
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(kavtest::WaitLogged(before + 15, 10000));
    const float playingAt = 80.0f;
    const Landing playing = LandingOf(file, playingAt);
    const size_t atSeek = kavtest::PicturesLoggedCount();
    ASSERT_EQ(KV_H264_SetPlayPos(h, playingAt), 1);
    ASSERT_TRUE(kavtest::WaitLogged(atSeek + 25, 10000));
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    Settle();
    KV_H264_Stop(h);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);

    // Not one picture anywhere that ffmpeg does not decode.
    frames = FramesFrom(clip, 0);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), -1), 0);
    // The seek while playing: pictures under way may still come from before it.
    std::vector<int> after = FramesFrom(clip, atSeek);
    const int playingKey = playing.frame / c.keyint * c.keyint;
    ExpectRunFrom(after, playingKey, c.x264.empty() ? 1 : c.keyint, "playing");
}

INSTANTIATE_TEST_SUITE_P(Streams, Seek,
                         ::testing::Values(SeekCase{"Groups", 200, 25, 0, ""},
                                           SeekCase{"BFrames", 200, 25, 2, ""},
                                           SeekCase{"LongGroup", 400, 250, 0, ""},
                                           SeekCase{"IntraRefresh", 300, 50, 0, "intra-refresh=1"}),
                         [](const auto& info) { return std::string(info.param.name); });
