// A recorder's next file played on from the last picture of the one before,
// at the stamps' pace, as one recording. Held to the wall clock: in the
// normal tree only, alone. gtest goes first: Xlib defines None.
#include <gtest/gtest.h>

#include "kavplay.h"
#include "picture_log.h"
#include "playback_probes.h"
#include "recordings.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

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

// The played stamp and time as each picture reaches the picture callback,
// for the handle in g_hStamped.
std::atomic<KV_HANDLE> g_hStamped{nullptr};
std::mutex g_csStamps;
std::vector<int64_t> g_stamps;
std::vector<int> g_played;

int KV_CALL LogPlayedStamp(int, unsigned char*) {
    int64_t llStamp = 0;
    KV_H264_GetPlayedStamp(g_hStamped, &llStamp);
    const int nPlayed = KV_H264_GetPlayedTime(g_hStamped);
    std::lock_guard<std::mutex> lock(g_csStamps);
    g_stamps.push_back(llStamp);
    g_played.push_back(nPlayed);
    return 0;
}

struct GapCase {
    const char* name;
    bool bOneFile;       // the two recordings joined in one file
    int nLastPlayedTime; // seconds, at the second recording's last pictures
};

void PrintTo(const GapCase& c, std::ostream* os) {
    *os << c.name;
}

class GapStampTest : public ::testing::TestWithParam<GapCase> {};

} // namespace

// Across a gap of 5 s (played as 1 s) the played stamp follows the pictures
// into the recording after it: as a picture comes, the stamp is that of the
// picture before, or of one a picture or two before it when the reader's
// pass comes late, never the last picture before the gap while the next
// recording's pictures show. The played time counts from the first stamp of
// the recording whose pictures show: it never goes back below zero while
// the last pictures before the next recording show.
TEST_P(GapStampTest, ThePlayedStampFollowsThePicturesAcrossTheGap) {
    kavtest::TempDir dir;
    const int64_t llSecondStart = kBase + 7 * kSecond;
    const std::string a = Make(dir, "a.kav", kBase);
    const std::string b = Make(dir, "b.kav", llSecondStart);
    std::string first = a;
    if (GetParam().bOneFile) {
        std::vector<uint8_t> bytes = kavtest::ReadFile(a);
        const std::vector<uint8_t> after = kavtest::ReadFile(b);
        bytes.insert(bytes.end(), after.begin(), after.end());
        first = dir.File("joined.kav");
        kavtest::WriteFile(first, bytes);
    }
    kavtest::Xvfb x(24, false);
    ASSERT_TRUE(x.Running());
    kavtest::TestWindow win(352, 288);
    KV_HANDLE h = KV_H264_OpenFile(first.c_str());
    ASSERT_NE(h, nullptr);
    if (!GetParam().bOneFile) {
        ASSERT_EQ(KV_H264_SetNextFile(h, b.c_str(), 0), 1);
    }
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
    g_hStamped = h;
    {
        std::lock_guard<std::mutex> lock(g_csStamps);
        g_stamps.clear();
        g_played.clear();
    }
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, LogPlayedStamp), 1);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(kavtest::WaitEndMessage(win, 8000));
    KV_H264_Stop(h);
    KV_H264_CloseFile(h);

    std::lock_guard<std::mutex> lock(g_csStamps);
    ASSERT_EQ(g_stamps.size(), 100u);
    // Pictures 50 to 99 are the second recording's, 40 ms apart from its
    // first stamp on.
    for (size_t i = 52; i < 100; ++i) {
        const int64_t llShownBefore = llSecondStart + int64_t(i - 51) * 40000;
        EXPECT_GE(g_stamps[i], llShownBefore - 80000) << "picture " << i;
        EXPECT_LE(g_stamps[i], llShownBefore) << "picture " << i;
    }
    // Each recording is 2 s long: its pictures show 0 s, then 1 s played;
    // at pictures 50 and 51 either recording's time may show.
    const int nLast = GetParam().nLastPlayedTime;
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_GE(g_played[i], i >= 52 ? nLast - 1 : 0) << "picture " << i;
        EXPECT_LE(g_played[i], i < 50 ? 1 : nLast) << "picture " << i;
    }
    EXPECT_EQ(g_played[99], GetParam().nLastPlayedTime);
}

INSTANTIATE_TEST_SUITE_P(Gaps, GapStampTest,
                         ::testing::Values(GapCase{"IntoTheNextRecording", false, 1},
                                           GapCase{"WithinOneRecording", true, 8}),
                         [](const ::testing::TestParamInfo<GapCase>& info) {
                             return std::string(info.param.name);
                         });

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
