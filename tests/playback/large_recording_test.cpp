// A recording of more than 4 GiB through the library: it opens with its whole
// span, a seek past 4 GiB plays the far pictures as ffmpeg decodes them, and
// the read position that the int call reports is held at INT_MAX there.
#include <gtest/gtest.h>

#include "clips.h"
#include "far_recording.h"
#include "kavplay.h"
#include "picture_log.h"
#include "playback_probes.h"

#include <climits>
#include <sys/stat.h>

namespace {

TEST(LargeRecording, SeekPast4GiBPlaysTheFarPicturesAndHoldsThePlayPos) {
    kavtest::TempDir dir;
    const kavtest::Clip nearClip =
        kavtest::MakeClip(dir, {.frames = 25, .pictures = false}, "near");
    // Another pattern, its stamps going on where the near part's end.
    const kavtest::Clip farClip =
        kavtest::MakeClip(dir, {.frames = 25, .timeOffset = 1000000, .source = "testsrc"}, "far");
    ASSERT_EQ(farClip.pictures.size(), 25u);
    const std::string path = dir.File("large.kav");
    kavtest::SpliceFar(nearClip.path, farClip.path, path);
    struct stat st = {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);

    KV_HANDLE h = KV_H264_OpenFile(path.c_str());
    ASSERT_NE(h, nullptr) << KV_H264_GetErrorText(KV_H264_GetLastError());
    EXPECT_EQ(KV_H264_GetFileTime(h), 1); // stamps from 0 to 1.96 s
    // 1 MiB before the far part: the reader reads on through the hole.
    const float percent =
        float(100.0 * double(kavtest::kFarOffset - (1 << 20)) / double(st.st_size));
    ASSERT_EQ(KV_H264_SetPlayPos(h, percent), 1);
    EXPECT_EQ(KV_H264_GetPlayPos(h), INT_MAX);
    kavtest::StartPictureLog(true);
    ASSERT_EQ(KV_H264_Play(h, 0), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, kavtest::LogPicture), 1);
    const uint64_t last = farClip.pictures.back();
    EXPECT_TRUE(kavtest::WaitUntil(
        [last] {
            const std::vector<kavtest::ShownPicture> shown = kavtest::PicturesLogged();
            return !shown.empty() && shown.back().hash == last;
        },
        15000));
    EXPECT_EQ(KV_H264_GetPlayPos(h), INT_MAX);
    EXPECT_EQ(KV_H264_GetPlayedTime(h), 1);
    KV_H264_Stop(h);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);

    // The far part's pictures in order; the callback, set after Play, may
    // miss the first.
    const std::vector<kavtest::ShownPicture> shown = kavtest::PicturesLogged();
    ASSERT_GE(shown.size(), 24u);
    ASSERT_LE(shown.size(), 25u);
    const size_t skipped = 25 - shown.size();
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].hash, farClip.pictures[skipped + i]) << i;
}

} // namespace
