// Recordings with B-frames of every layout libx264 makes, stamped in decode
// order (as kavmux writes them) and in presentation order, played through
// the real render path: every picture in its order, each at the stamps'
// interval from the first one on. Timed against the wall clock, so in the
// normal tree only and alone, with room for a loaded machine; the rule is
// tested on stamp patterns beside its class. gtest goes first: Xlib defines
// None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "camera_probes.h"
#include "clips.h"
#include "kavplay.h"
#include "picture_log.h"
#include "playback_probes.h"

#include <algorithm>
#include <string>

namespace {

struct ReorderCase {
    const char* name;
    int bframes;
    const char* x264;
    bool presentationStamps;
};

class ReorderedPace : public ::testing::TestWithParam<ReorderCase> {
protected:
    kavtest::TempDir m_dir;
};

constexpr double kFps = 25;

} // namespace

TEST_P(ReorderedPace, EveryPictureInOrderAtTheStampsInterval) {
    const ReorderCase c = GetParam();
    kavtest::ClipSpec spec;
    spec.frames = 75;
    spec.fps = kFps;
    spec.keyint = 25;
    spec.bframes = c.bframes;
    spec.x264 = c.x264;
    const kavtest::Clip clip = kavtest::MakeClip(m_dir, spec);
    if (c.presentationStamps)
        kavtest::StampInPresentationOrder(clip.path, m_dir.File("clip.mp4"));
    kavtest::Xvfb x;
    ASSERT_TRUE(x.Running());
    kavtest::TestWindow win(352, 288);
    KV_HANDLE h = kavtest::PlayLogged(clip.path, true, win.Id());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(kavtest::WaitEndMessage(win, 10000));
    KV_H264_Stop(h);
    KV_H264_CloseFile(h);

    const std::vector<kavtest::ShownPicture> shown = kavtest::PicturesLogged();
    ASSERT_EQ(shown.size(), clip.pictures.size());
    for (size_t i = 0; i < shown.size(); ++i)
        ASSERT_EQ(shown[i].hash, clip.pictures[i]) << "picture " << i;
    // A stamp going back taken for a stall holds a picture for a second; a
    // late wake of a loaded machine, a few tens of milliseconds. The pace's
    // own figures (twice the interval at most) are bench_reorder's.
    double longest = 0;
    for (size_t i = 1; i < shown.size(); ++i)
        longest = std::max(longest, kavtest::SecondsBetween(shown[i - 1].at, shown[i].at));
    EXPECT_LT(longest, 5 / kFps);
    const double span = double(shown.size() - 1) / kFps;
    EXPECT_NEAR(kavtest::SecondsBetween(shown.front().at, shown.back().at), span, 3 / kFps);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReorderedPace,
    ::testing::Values(
        ReorderCase{"FixedB_DecodeStamps", 2, "b-adapt=0:b-pyramid=none", false},
        ReorderCase{"FixedB_PresentationStamps", 2, "b-adapt=0:b-pyramid=none", true},
        ReorderCase{"AdaptiveB_DecodeStamps", 3, "b-adapt=2:b-pyramid=none", false},
        ReorderCase{"AdaptiveB_PresentationStamps", 3, "b-adapt=2:b-pyramid=none", true},
        ReorderCase{"Pyramid_DecodeStamps", 3, "b-adapt=2:b-pyramid=normal", false},
        ReorderCase{"Pyramid_PresentationStamps", 3, "b-adapt=2:b-pyramid=normal", true},
        ReorderCase{"OpenGop_DecodeStamps", 3, "open-gop=1", false},
        ReorderCase{"OpenGop_PresentationStamps", 3, "open-gop=1", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A seek forward lands on a key frame seconds on: the pictures after it keep
// the stamps' pace, with no wait for the stamps skipped.
TEST(ReorderedPaceAfterSeek, PicturesAfterASeekKeepThePace) {
    kavtest::TempDir dir;
    kavtest::ClipSpec spec;
    spec.frames = 150;
    spec.fps = kFps;
    spec.keyint = 25;
    spec.bframes = 3;
    spec.x264 = "b-pyramid=normal";
    spec.pictures = false;
    const kavtest::Clip clip = kavtest::MakeClip(dir, spec);
    kavtest::StampInPresentationOrder(clip.path, dir.File("clip.mp4"));
    kavtest::Xvfb x;
    ASSERT_TRUE(x.Running());
    kavtest::TestWindow win(352, 288);
    KV_HANDLE h = kavtest::PlayLogged(clip.path, false, win.Id());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    kavtest::SleepMs(1000);
    const size_t before = kavtest::PicturesLoggedCount();
    ASSERT_EQ(KV_H264_SetPlayPos(h, 60), 1);
    ASSERT_TRUE(kavtest::WaitEndMessage(win, 10000));
    KV_H264_Stop(h);
    KV_H264_CloseFile(h);

    const std::vector<kavtest::ShownPicture> shown = kavtest::PicturesLogged();
    // Some 2.4 s of stamps are left after the seek: far fewer pictures than
    // the file holds, at their pace.
    ASSERT_LT(shown.size(), size_t(clip.frames - 25));
    ASSERT_GT(shown.size(), before + 40);
    double longest = 0;
    for (size_t i = before + 1; i < shown.size(); ++i)
        longest = std::max(longest, kavtest::SecondsBetween(shown[i - 1].at, shown[i].at));
    EXPECT_LT(longest, 0.3);
}
