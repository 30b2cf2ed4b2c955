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
#include <atomic>
#include <cstdlib>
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
        dir, {.frames = c.frames, .keyint = c.keyint, .bframes = c.bframes, .x264 = c.x264});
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

namespace {

std::atomic<int> g_nFramesTaken{0};

int KV_CALL CountFrame(int, int) {
    ++g_nFramesTaken;
    return 0;
}

// The offset of the key-frame marker right before the video chunk at `chunk`.
size_t MarkerBefore(const std::vector<uint8_t>& file, size_t chunk) {
    const size_t marker = chunk - 28;
    EXPECT_EQ(std::string(file.begin() + long(marker) + 4, file.begin() + long(marker) + 12),
              "88dcH264");
    return marker;
}

// The frames that the recovery points of the H.264 in `media` take to be
// complete, as ffmpeg reads their SEI; -1 when it reads none.
int RecoveryFramesOf(const std::string& media) {
    std::string out;
    kavtest::RunCommand("ffmpeg -nostdin -loglevel trace -i " + kavtest::ShellQuote(media) +
                            " -c copy -bsf:v trace_headers -f null - 2>&1",
                        &out);
    const size_t at = out.find("recovery_frame_cnt");
    const size_t value = out.find("= ", at);
    return at == std::string::npos || value == std::string::npos
               ? -1
               : std::atoi(out.c_str() + value + 2);
}

// A paused seek to llOffset shows exactly the picture of frame `expected`
// and reports the stamp of the chunk it landed on.
void ExpectPausedSeek(KV_HANDLE h, const Clip& clip, const std::vector<uint8_t>& file,
                      int64_t llOffset, int landing, int expected, const char* what) {
    const std::vector<size_t> chunks = kavtest::VideoChunks(file);
    const size_t before = kavtest::PicturesLoggedCount();
    ASSERT_EQ(KV_H264_SetPlayOffset(h, llOffset), 1) << what;
    ASSERT_TRUE(kavtest::WaitLogged(before + 1, 5000)) << what;
    Settle();
    EXPECT_EQ(FramesFrom(clip, before), std::vector<int>{expected}) << what;
    int64_t stamp = 0;
    ASSERT_EQ(KV_H264_GetPlayedStamp(h, &stamp), 1);
    EXPECT_EQ(stamp, kavtest::StampAt(file, chunks[size_t(landing)])) << what;
}

} // namespace

// A recording whose clean starts after the first are recovery points:
// wherever a seek lands in a group, from its marker to its last frame, the
// first picture is the one where the refresh that starts at its key frame is
// complete; playing on (at twice the speed here) and stepping go on frame
// after frame, every picture ffmpeg's.
TEST(SeekToRecoveryPoint, FirstPictureIsTheRefreshedOneWhereverItLandsPausedAndAtTwiceTheSpeed) {
    constexpr int kGroup = 50;
    TempDir dir;
    const Clip clip =
        kavtest::MakeClip(dir, {.frames = 300, .keyint = kGroup, .x264 = "intra-refresh=1"});
    const std::vector<uint8_t> file = kavtest::ReadFile(clip.path);
    const std::vector<size_t> chunks = kavtest::VideoChunks(file);
    ASSERT_EQ(chunks.size(), 300u);
    const int refresh = RecoveryFramesOf(dir.File("clip.mp4"));
    ASSERT_GT(refresh, 8);
    ASSERT_LT(refresh, kGroup);
    KV_HANDLE h = kavtest::PlayLogged(clip.path, true);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(kavtest::WaitLogged(5, 10000));
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    Settle();

    struct Place {
        const char* what;
        int64_t offset;
        int landing;
    } const places[] = {
        {"on the marker", int64_t(MarkerBefore(file, chunks[2 * kGroup])), 2 * kGroup},
        {"on the key frame's chunk", int64_t(chunks[3 * kGroup]), 3 * kGroup},
        {"just after the key frame", int64_t(chunks[kGroup + 1]), kGroup + 1},
        {"in the middle", int64_t(chunks[4 * kGroup + 20]), 4 * kGroup + 20},
        {"on the last frame before the next marker", int64_t(chunks[2 * kGroup - 1]),
         2 * kGroup - 1},
    };
    for (const Place& p : places)
        ExpectPausedSeek(h, clip, file, p.offset, p.landing, p.landing / kGroup * kGroup + refresh,
                         p.what);

    // At twice the speed: on from the picture shown, then a seek while playing.
    const size_t resumed = kavtest::PicturesLoggedCount();
    size_t before = resumed;
    ASSERT_EQ(KV_H264_SetPlayRate(h, 1), 1);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(kavtest::WaitLogged(before + 20, 10000));
    const size_t atSeek = kavtest::PicturesLoggedCount();
    ASSERT_EQ(KV_H264_SetPlayOffset(h, int64_t(chunks[4 * kGroup + 5])), 1);
    ASSERT_TRUE(kavtest::WaitLogged(atSeek + 30, 10000));
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    Settle();
    // Two steps on from the picture the pause left.
    for (int step = 0; step < 2; ++step) {
        before = kavtest::PicturesLoggedCount();
        ASSERT_EQ(KV_H264_OneByOne(h, 0), 1);
        ASSERT_TRUE(kavtest::WaitLogged(before + 1, 5000)) << "step " << step;
        Settle();
    }
    KV_H264_Stop(h);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);

    const std::vector<int> frames = FramesFrom(clip, 0);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), -1), 0);
    const std::vector<int> played(frames.begin() + long(resumed), frames.begin() + long(atSeek));
    ExpectRunFrom(played, kGroup + refresh + 1, 1, "resumed at twice the speed");
    ExpectRunFrom(FramesFrom(clip, atSeek), 4 * kGroup + refresh, 1, "seek at twice the speed");
}

// A seek to a key frame after one to a recovery point: the decoder is back
// to giving each picture out with its own frame, so that a paused seek takes
// the key frame alone; both show ffmpeg's pictures.
TEST(SeekToRecoveryPoint, ASeekToAKeyFrameAfterwardsTakesThatFrameAlone) {
    TempDir dir;
    const Clip clip =
        kavtest::MakeJoinedClip(dir, {{.frames = 150, .keyint = 50, .x264 = "intra-refresh=1"},
                                      {.frames = 100, .keyint = 25}});
    const std::vector<uint8_t> file = kavtest::ReadFile(clip.path);
    const std::vector<size_t> chunks = kavtest::VideoChunks(file);
    ASSERT_EQ(chunks.size(), 250u);
    const int refresh = RecoveryFramesOf(kavtest::PartStream(dir, "joined", 0));
    ASSERT_GT(refresh, 8);
    KV_HANDLE h = kavtest::PlayLogged(clip.path, true);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_SetCallBackFrameInfo(h, 0, CountFrame), 1);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(kavtest::WaitLogged(5, 10000));
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    Settle();
    ExpectPausedSeek(h, clip, file, int64_t(chunks[60]), 60, 50 + refresh, "recovery point");
    g_nFramesTaken = 0;
    ExpectPausedSeek(h, clip, file, int64_t(chunks[200]), 200, 200, "key frame");
    EXPECT_EQ(g_nFramesTaken, 1);
    KV_H264_Stop(h);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}
