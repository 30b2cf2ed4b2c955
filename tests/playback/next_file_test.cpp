// A recorder's next file played on from the last picture of the one before,
// at the stamps' pace, as one recording. Held to the wall clock: in the
// normal tree only, alone. gtest goes first: Xlib defines None.
#include <gtest/gtest.h>

#include "kavplay.h"
#include "picture_log.h"
#include "playback_probes.h"
#include "recordings.h"

#include <string>

namespace {

constexpr int64_t kSecond = 1000000;
constexpr int64_t kBase = 1798120800LL * kSecond;

std::string Make(const kavtest::TempDir& dir, const char* name, int64_t llStart) {
    kavtest::RecordingSpec spec;
    spec.name = name;
    spec.seconds = 2;
    spec.timeOffset = llStart;
    spec.audio = false;
    return kavtest::MakeRecording(dir, spec);
}

std::string FileName(KV_HANDLE h) {
    char path[4096];
    return KV_H264_GetFileName(h, path, sizeof path) > 0 ? path : "";
}

} // namespace

TEST(NextFile, PlaysOnIntoTheNextRecordingWithoutAGap) {
    kavtest::TempDir dir;
    const std::string a = Make(dir, "a.kav", kBase);
    const std::string b = Make(dir, "b.kav", kBase + 2 * kSecond);
    kavtest::Xvfb x(24, false);
    ASSERT_TRUE(x.Running());
    kavtest::TestWindow win(352, 288);
    KV_HANDLE h = KV_H264_OpenFile(a.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(KV_H264_SetNextFile(h, dir.File("missing.kav").c_str(), 0), 0);
    EXPECT_EQ(KV_H264_GetLastError(), KV_ERROR_NO_SUCH_FILE);
    ASSERT_EQ(KV_H264_SetNextFile(h, b.c_str(), 0), 1);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
    kavtest::StartPictureLog(false);
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, kavtest::LogPicture), 1);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    EXPECT_EQ(FileName(h), a);
    // No end is told for the first recording.
    EXPECT_EQ(kavtest::CountEndMessages(win, 3000), 0);
    EXPECT_EQ(FileName(h), b);
    int64_t llStamp = 0;
    ASSERT_EQ(KV_H264_GetPlayedStamp(h, &llStamp), 1);
    EXPECT_GT(llStamp, kBase + 2 * kSecond);
    EXPECT_EQ(KV_H264_GetFileTime(h), 1); // b's own length
    ASSERT_TRUE(kavtest::WaitEndMessage(win, 4000));
    KV_H264_Stop(h);
    KV_H264_CloseFile(h);

    const std::vector<kavtest::ShownPicture> shown = kavtest::PicturesLogged();
    ASSERT_EQ(shown.size(), 100u);
    // The first picture of b follows the last of a as any picture follows
    // the one before: one frame interval, 40 ms.
    EXPECT_NEAR(kavtest::SecondsBetween(shown[49].at, shown[50].at), 0.040, 0.015);
    EXPECT_NEAR(kavtest::PicturesPerSecond(shown, 25, 99), 25.0, 0.25);
}
