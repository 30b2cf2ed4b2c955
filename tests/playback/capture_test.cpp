// Snapshots requested through the library while a recording plays.
// gtest goes first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "clips.h"
#include "kavplay.h"
#include "playback_probes.h"
#include "snapshot_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

using kavtest::CountPicture;
using kavtest::FindSnapshots;
using kavtest::PicturesCounted;
using kavtest::SleepMs;
using kavtest::SnapshotFile;
using kavtest::TempDir;
using kavtest::WaitPictures;
using kavtest::WaitSnapshots;

namespace {

// Waits until a paused playback has shown what it held.
void WaitStill() {
    int before;
    do {
        before = PicturesCounted();
        SleepMs(300);
    } while (PicturesCounted() != before);
}

// The last picture the callback saw.
std::mutex g_csLast;
std::vector<uint8_t> g_last;

int KV_CALL KeepLastPicture(int nPixels, unsigned char* pPicture) {
    std::lock_guard<std::mutex> lock(g_csLast);
    g_last.assign(pPicture, pPicture + size_t(nPixels) * 2);
    return CountPicture(nPixels, pPicture);
}

// A UYVY picture as ffmpeg converts it to blue, green, red: BT.601 video
// range in, full range out, exact rounding, each pixel with its pair's chroma.
std::vector<uint8_t> FfmpegBgr(const TempDir& dir, const std::vector<uint8_t>& uyvy, int w, int h) {
    const std::string in = dir.File("shown.uyvy"), out = dir.File("shown.bgr");
    kavtest::WriteFile(in, uyvy);
    const std::string command =
        "ffmpeg -nostdin -y -loglevel error -f rawvideo -pix_fmt uyvy422 -s " + std::to_string(w) +
        "x" + std::to_string(h) + " -i '" + in +
        "' -vf 'scale=in_color_matrix=bt601:in_range=tv:out_range=pc"
        ":flags=neighbor+accurate_rnd+full_chroma_int+bitexact,format=bgr24' -f rawvideo '" +
        out + "'";
    if (kavtest::RunCommand(command) != 0)
        return {};
    return kavtest::ReadFile(out);
}

uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

class Capture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        s_clip = new kavtest::Clip(kavtest::MakeClip(*s_dir, {.frames = 150}));
    }
    static void TearDownTestSuite() {
        delete s_clip;
        delete s_dir;
    }
    void SetUp() override { kavtest::ResetPictureCount(); }

    // Plays the clip without a window, counting pictures; paused from the
    // start (nothing fed) when asked.
    static KV_HANDLE Start(bool bPaused = false) {
        KV_HANDLE h = KV_H264_OpenFile(s_clip->path.c_str());
        EXPECT_NE(h, nullptr);
        KV_H264_Pause(h, bPaused);
        EXPECT_EQ(KV_H264_Play(h, 0), 1);
        EXPECT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture), 1);
        return h;
    }
    std::string Folder(const std::string& name) const { return m_out.File(name); }

    static TempDir* s_dir;
    static kavtest::Clip* s_clip;
    TempDir m_out;
};

TempDir* Capture::s_dir = nullptr;
kavtest::Clip* Capture::s_clip = nullptr;

} // namespace

TEST_F(Capture, WhilePlayingWritesTheNextPictureIntoTheMinutesFolder) {
    KV_HANDLE h = Start();
    ASSERT_TRUE(WaitPictures(3));
    const std::string before = kavtest::MinuteNow();
    ASSERT_EQ(KV_H264_CaptureImage(h, Folder("shots").c_str()), 1);
    ASSERT_TRUE(WaitSnapshots(Folder("shots"), 1, 3000));
    const std::string after = kavtest::MinuteNow();
    EXPECT_EQ(KV_H264_CloseFile(h), 1);

    const std::vector<SnapshotFile> files = FindSnapshots(Folder("shots"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].minute == before || files[0].minute == after) << files[0].minute;
    EXPECT_EQ(files[0].path, Folder("shots") + "/" + files[0].minute + "/" +
                                 std::to_string(files[0].number) + ".bmp");
    const std::vector<uint8_t> bmp = kavtest::ReadFile(files[0].path);
    ASSERT_EQ(bmp.size(), 304182u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(LE32(bmp, 2), 304182u);
    EXPECT_EQ(LE32(bmp, 10), 54u);
    EXPECT_EQ(LE32(bmp, 18), 352u);
    EXPECT_EQ(int32_t(LE32(bmp, 22)), -288);
    EXPECT_EQ(bmp[28], 24);
}

TEST_F(Capture, WhilePausedWritesThePictureOnScreenAtOnce) {
    KV_HANDLE h = Start();
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, KeepLastPicture), 1);
    ASSERT_TRUE(WaitPictures(10));
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    WaitStill();
    ASSERT_EQ(KV_H264_CaptureImage(h, Folder("paused").c_str()), 1);
    // Written when the call returns, not when playback goes on.
    const std::vector<SnapshotFile> files = FindSnapshots(Folder("paused"));
    ASSERT_EQ(files.size(), 1u);
    const std::vector<uint8_t> bmp = kavtest::ReadFile(files[0].path);
    ASSERT_EQ(bmp.size(), 304182u);
    std::vector<uint8_t> shown;
    {
        std::lock_guard<std::mutex> lock(g_csLast);
        shown = g_last;
    }
    ASSERT_EQ(shown.size(), 352u * 288u * 2u);
    // The colours on screen: within 2 levels of ffmpeg's conversion.
    const std::vector<uint8_t> want = FfmpegBgr(m_out, shown, 352, 288);
    ASSERT_EQ(want.size(), 352u * 288u * 3u);
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i)
        worst = std::max(worst, std::abs(int(want[i]) - int(bmp[54 + i])));
    EXPECT_LE(worst, 2);
    // A snapshot that cannot be written is not reported as written: a
    // folder below a plain file cannot be made.
    kavtest::WriteFile(Folder("plain"), {1});
    EXPECT_EQ(KV_H264_CaptureImage(h, (Folder("plain") + "/x").c_str()), 0);
    // Closing while paused loses nothing: the snapshot is there already.
    ASSERT_EQ(KV_H264_CaptureImage(h, Folder("closing").c_str()), 1);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
    EXPECT_EQ(FindSnapshots(Folder("closing")).size(), 1u);
}

TEST_F(Capture, ARequestBeforeTheFirstPictureIsFulfilledByALaterOne) {
    KV_HANDLE h = Start(true);
    ASSERT_EQ(KV_H264_CaptureImage(h, Folder("early").c_str()), 1);
    SleepMs(700);
    EXPECT_EQ(PicturesCounted(), 0);
    EXPECT_TRUE(FindSnapshots(Folder("early")).empty());
    KV_H264_Pause(h, 0);
    EXPECT_TRUE(WaitSnapshots(Folder("early"), 1, 3000));
    EXPECT_GE(PicturesCounted(), 2);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

TEST_F(Capture, ANullFolderWithdrawsThePendingRequest) {
    // Paused before the first picture: nothing is on screen, so the request
    // waits for a picture.
    KV_HANDLE h = Start(true);
    ASSERT_EQ(KV_H264_CaptureImage(h, Folder("withdrawn").c_str()), 1);
    ASSERT_EQ(KV_H264_CaptureImage(h, nullptr), 1);
    const int before = PicturesCounted();
    KV_H264_Pause(h, 0);
    ASSERT_TRUE(WaitPictures(before + 10));
    EXPECT_FALSE(std::filesystem::exists(Folder("withdrawn")));
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

TEST_F(Capture, AFolderOfAHundredCharactersIsRefusedAndKeepsThePendingRequest) {
    KV_HANDLE h = Start(true);
    std::string longest = Folder("");
    longest += std::string(99 - longest.size(), 'a');
    ASSERT_EQ(longest.size(), 99u);
    const std::string tooLong = longest + "b";
    ASSERT_EQ(KV_H264_CaptureImage(h, longest.c_str()), 1);
    EXPECT_EQ(KV_H264_CaptureImage(h, tooLong.c_str()), 0);
    KV_H264_Pause(h, 0);
    EXPECT_TRUE(WaitSnapshots(longest, 1, 3000));
    EXPECT_FALSE(std::filesystem::exists(tooLong));
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

TEST_F(Capture, NumberingGoesOnAcrossHandles) {
    KV_HANDLE first = Start();
    KV_HANDLE second = Start();
    ASSERT_TRUE(WaitPictures(6));
    ASSERT_EQ(KV_H264_CaptureImage(first, Folder("first").c_str()), 1);
    ASSERT_TRUE(WaitSnapshots(Folder("first"), 1, 3000));
    ASSERT_EQ(KV_H264_CaptureImage(second, Folder("second").c_str()), 1);
    ASSERT_TRUE(WaitSnapshots(Folder("second"), 1, 3000));
    EXPECT_EQ(KV_H264_CloseFile(first), 1);
    EXPECT_EQ(KV_H264_CloseFile(second), 1);
    const std::vector<SnapshotFile> a = FindSnapshots(Folder("first"));
    const std::vector<SnapshotFile> b = FindSnapshots(Folder("second"));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].number, a[0].number + 1);
}
