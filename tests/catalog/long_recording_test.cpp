// A recording of two hours, made quickly from 10 s of footage written over
// and over with rising stamps: catalogued whole, its key frames, its
// activity by the second, minute and hour, and a wall-clock seek into its
// last hour played by the library. gtest goes first: Xlib defines None.
#include <gtest/gtest.h>

#include "kavcatalog.h"
#include "kavplay.h"
#include "playback_probes.h"
#include "recordings.h"
#include "strict_records.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int64_t kSecond = 1000000;
constexpr int64_t kBase = 1798120800LL * kSecond; // 2026-12-24 14:00:00 UTC
constexpr int64_t kPass = 10 * kSecond;           // the footage repeated
constexpr int kPasses = 720;                      // two hours of it

using CatalogPtr = std::unique_ptr<KV_CATALOG, decltype(&KV_CATALOG_Close)>;

std::mutex g_Lock;
std::vector<uint8_t> g_Picture;
int g_nPictures = 0;

int KV_CALL KeepPicture(int nPixels, unsigned char* pPicture) {
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Picture.assign(pPicture, pPicture + size_t(nPixels) * 2);
    ++g_nPictures;
    return 0;
}

class LongRecording : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pDir = new kavtest::TempDir;
        kavtest::RecordingSpec spec;
        spec.width = 160;
        spec.height = 120;
        spec.seconds = 10;
        spec.keyint = 50;
        spec.timeOffset = kBase;
        const std::string one = kavtest::MakeRecording(*s_pDir, spec);
        s_Pass = kavtest::ParseStrict(kavtest::ReadFile(one));
        s_nPassBytes = std::filesystem::file_size(one);
        std::filesystem::create_directories(s_pDir->File("rec"));
        s_Path = s_pDir->File("rec/long.kav");
        kavtest::RepeatRecording(one, s_Path, s_nPassBytes * (kPasses - 1) + 1);
    }
    static void TearDownTestSuite() { delete s_pDir; }

    // The key-frame marker at or before llTime: its offset and stamp.
    static std::pair<int64_t, int64_t> KeyAtOrBefore(int64_t llTime) {
        const int64_t llPass = (llTime - kBase) / kPass;
        const int64_t llInPass = llTime - llPass * kPass;
        std::pair<int64_t, int64_t> key{-1, -1};
        for (const kavtest::Record& r : s_Pass)
            if (r.kind == 'K' && r.time <= llInPass)
                key = {llPass * int64_t(s_nPassBytes) + int64_t(r.offset), r.time + llPass * kPass};
        return key;
    }

    static kavtest::TempDir* s_pDir;
    static std::vector<kavtest::Record> s_Pass;
    static size_t s_nPassBytes;
    static std::string s_Path;
};

kavtest::TempDir* LongRecording::s_pDir;
std::vector<kavtest::Record> LongRecording::s_Pass;
size_t LongRecording::s_nPassBytes;
std::string LongRecording::s_Path;

TEST_F(LongRecording, ItsKeyFramesAndActivityAreThoseOfItsHours) {
    CatalogPtr cat(KV_CATALOG_Open(s_pDir->File("catalog.db").c_str()), KV_CATALOG_Close);
    ASSERT_EQ(KV_CATALOG_AddFolder(cat.get(), s_pDir->File("rec").c_str()), 1);
    KV_CATALOG_RECORDING rec;
    ASSERT_EQ(KV_CATALOG_GetRecordings(cat.get(), "0", &rec, 1), 1);
    int nMarkers = 0;
    int64_t llLastInPass = 0;
    for (const kavtest::Record& r : s_Pass) {
        nMarkers += r.kind == 'K';
        if (r.kind == 'V')
            llLastInPass = std::max(llLastInPass, r.time);
    }
    EXPECT_EQ(rec.llFirstTime, kBase);
    EXPECT_EQ(rec.llLastTime, llLastInPass + (kPasses - 1) * kPass);
    EXPECT_EQ(rec.nKeyFrames, nMarkers * kPasses);
    EXPECT_EQ(rec.llReadTo, int64_t(s_nPassBytes) * kPasses);

    // Every key frame of the last hour, where the catalog puts it.
    for (int64_t t = kBase + 3600 * kSecond; t < kBase + kPasses * kPass; t += 7 * kSecond + 31) {
        const auto [llOffset, llStamp] = KeyAtOrBefore(t);
        int64_t llGotOffset = 0, llGotStamp = 0;
        ASSERT_EQ(KV_CATALOG_FindKeyFrame(cat.get(), rec.szPath, t, KV_CATALOG_AT_OR_BEFORE,
                                          &llGotOffset, &llGotStamp),
                  1);
        ASSERT_EQ(llGotOffset, llOffset) << "at " << (t - kBase) / kSecond << " s";
        ASSERT_EQ(llGotStamp, llStamp);
    }

    // The footage repeats, and so does its activity: once the norm has
    // settled (its first ten minutes), each second of the last hour as the
    // second an hour before, and every minute and both hours alike.
    std::vector<float> seconds(7200);
    ASSERT_EQ(KV_CATALOG_GetActivity(cat.get(), "0", kBase, kSecond, 7200, seconds.data()), 7200);
    for (int s = 3600 + 600; s < 7200; ++s)
        ASSERT_EQ(seconds[size_t(s)], seconds[size_t(s - 3600)]) << "second " << s;
    std::vector<float> minutes(121);
    ASSERT_EQ(KV_CATALOG_GetActivity(cat.get(), "0", kBase, 60 * kSecond, 121, minutes.data()),
              121);
    for (int m = 30; m < 120; ++m)
        ASSERT_EQ(minutes[size_t(m)], minutes[29]) << "minute " << m;
    EXPECT_GT(minutes[29], 0.5f);
    EXPECT_EQ(minutes[120], -1.0f);
    float hours[3];
    ASSERT_EQ(KV_CATALOG_GetActivity(cat.get(), "0", kBase, 3600 * kSecond, 3, hours), 3);
    EXPECT_EQ(hours[0], hours[1]);
    EXPECT_GT(hours[0], 0.5f);
    EXPECT_EQ(hours[2], -1.0f);
}

// A wall-clock time in the last hour, placed by the catalog and played from
// its key frame: the played stamp is the key frame's, and the picture is
// the one at that place of the footage (as shown from its first pass).
TEST_F(LongRecording, AWallClockSeekIntoTheLastHourPlaysThere) {
    CatalogPtr cat(KV_CATALOG_Open(s_pDir->File("catalog.db").c_str()), KV_CATALOG_Close);
    ASSERT_EQ(KV_CATALOG_AddFolder(cat.get(), s_pDir->File("rec").c_str()), 1);
    const int64_t llTime = kBase + 6789 * kSecond + 500000;
    KV_CATALOG_PLACE place;
    ASSERT_EQ(KV_CATALOG_FindTime(cat.get(), "0", llTime, &place), 1);
    EXPECT_EQ(std::make_pair(place.llOffset, place.llKeyTime), KeyAtOrBefore(llTime));
    EXPECT_EQ(place.bInGap, 0);

    kavtest::Xvfb x(24, false);
    ASSERT_TRUE(x.Running());
    kavtest::TestWindow win(160, 120);
    KV_HANDLE h = KV_H264_OpenFile(place.szPath);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, KeepPicture), 1);
    ASSERT_EQ(KV_H264_Pause(h, 1), 1);
    // Shown paused at a place: its stamp, and the picture then.
    auto show = [&](int64_t llOffset, int64_t llStamp) {
        int nBefore;
        {
            std::lock_guard<std::mutex> lock(g_Lock);
            nBefore = g_nPictures;
        }
        EXPECT_EQ(KV_H264_SetPlayOffset(h, llOffset), 1);
        int64_t llPlayed = 0;
        EXPECT_TRUE(kavtest::WaitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(g_Lock);
                return KV_H264_GetPlayedStamp(h, &llPlayed) == 1 && llPlayed == llStamp &&
                       g_nPictures > nBefore;
            },
            10000))
            << "played " << llPlayed << ", wanted " << llStamp;
        std::lock_guard<std::mutex> lock(g_Lock);
        return g_Picture;
    };
    const int64_t llInPass = (llTime - kBase) % kPass;
    const auto [llFirstOffset, llFirstStamp] = KeyAtOrBefore(kBase + llInPass);
    const std::vector<uint8_t> atFirstPass = show(llFirstOffset, llFirstStamp);
    const std::vector<uint8_t> atLastHour = show(place.llOffset, place.llKeyTime);
    // The key frame before it shows another picture: the pictures tell places apart.
    const auto [llOtherOffset, llOtherStamp] = KeyAtOrBefore(place.llKeyTime - 1);
    const std::vector<uint8_t> atOther = show(llOtherOffset, llOtherStamp);
    KV_H264_Stop(h);
    KV_H264_CloseFile(h);
    ASSERT_FALSE(atLastHour.empty());
    EXPECT_TRUE(atLastHour == atFirstPass);
    EXPECT_FALSE(atOther == atLastHour);
}

} // namespace
