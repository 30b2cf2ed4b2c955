// On-screen text over a playing recording, in screenshots of a real window on
// both drawing paths; the callback and snapshots never carry it.
#include <gtest/gtest.h>

#include "clips.h"
#include "kavplay.h"
#include "snapshot_files.h"
#include "xvfb.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

using kavtest::RgbImage;
using kavtest::TempDir;
using kavtest::TestWindow;
using kavtest::Xvfb;

namespace {

// Where the text of position 0 lands on either path, with room to spare.
constexpr int kCorner = 64;

std::atomic<int> g_pictures{0};
std::mutex g_lock;
std::set<uint64_t> g_hashes;

int KV_CALL RecordPicture(int nPixels, unsigned char* pPicture) {
    const uint64_t hash = kavtest::PictureHash(pPicture, size_t(nPixels) * 2);
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_hashes.insert(hash);
    }
    ++g_pictures;
    return 0;
}

// Lets n more pictures be presented, so that the window shows the latest state.
bool WaitMorePictures(int n) {
    const int target = g_pictures + n;
    for (int waited = 0; g_pictures < target; waited += 10) {
        if (waited > 5000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int Luma(const uint8_t* rgb) {
    return (rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114) / 1000;
}

// Pixels of the top-left corner that are far lighter or darker than the plain
// picture at the window's centre: the glyphs' ink.
int InkPixels(const RgbImage& shot) {
    const int plain = Luma(shot.At(shot.nWidth / 2, shot.nHeight / 2));
    int ink = 0;
    for (int y = 0; y < kCorner; ++y)
        for (int x = 0; x < kCorner; ++x)
            if (std::abs(Luma(shot.At(x, y)) - plain) > 80)
                ++ink;
    return ink;
}

std::vector<uint8_t> Corner(const RgbImage& shot) {
    std::vector<uint8_t> corner;
    for (int y = 0; y < kCorner; ++y)
        corner.insert(corner.end(), shot.At(0, y), shot.At(kCorner, y));
    return corner;
}

class Overlay : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        g_pictures = 0;
        std::lock_guard<std::mutex> g(g_lock);
        g_hashes.clear();
    }
    Xvfb m_x{24, GetParam()};
    TempDir m_dir;
};

} // namespace

TEST_P(Overlay, TextShowsInTheCornerAndNeverReachesTheCallbackOrASnapshot) {
    ASSERT_TRUE(m_x.Running());
    // Dark blue: the text is painted light.
    const kavtest::Clip clip =
        kavtest::MakeClip(m_dir, {.frames = 150, .source = "color=c=0x2040A0"});
    TestWindow win(352, 288);
    ASSERT_TRUE(win.Ok());
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_SetOsdInfo(h, 1, "AB", 0), 0); // not playing
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, RecordPicture), 1);
    ASSERT_TRUE(WaitMorePictures(3));
    EXPECT_EQ(InkPixels(win.Screenshot()), 0);

    ASSERT_EQ(KV_H264_SetOsdInfo(h, 1, "AB", 0), 1);
    ASSERT_TRUE(WaitMorePictures(3));
    const RgbImage shown = win.Screenshot();
    EXPECT_GT(InkPixels(shown), 20);
    int light = 0;
    for (int y = 0; y < kCorner; ++y)
        for (int x = 0; x < kCorner; ++x)
            light += Luma(shown.At(x, y)) > 200;
    EXPECT_GT(light, 20);

    // Refused: 17 bytes; the text stays as it was.
    EXPECT_EQ(KV_H264_SetOsdInfo(h, 1, "0123456789ABCDEFG", 0), 1);
    ASSERT_TRUE(WaitMorePictures(3));
    EXPECT_EQ(Corner(win.Screenshot()), Corner(shown));

    const std::string shots = m_dir.File("shots");
    ASSERT_EQ(KV_H264_CaptureImage(h, shots.c_str()), 1);
    ASSERT_TRUE(kavtest::WaitSnapshots(shots, 1, 3000));

    EXPECT_EQ(KV_H264_SetOsdInfo(h, 0, nullptr, 0), 1);
    ASSERT_TRUE(WaitMorePictures(3));
    EXPECT_EQ(InkPixels(win.Screenshot()), 0);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);

    {
        std::lock_guard<std::mutex> g(g_lock);
        ASSERT_FALSE(g_hashes.empty());
        for (uint64_t hash : g_hashes)
            EXPECT_NE(std::find(clip.pictures.begin(), clip.pictures.end(), hash),
                      clip.pictures.end())
                << "a picture the clip does not hold";
    }
    // The snapshot is the plain colour everywhere, its corner included.
    const std::vector<uint8_t> bmp = kavtest::ReadFile(kavtest::FindSnapshots(shots)[0].path);
    ASSERT_EQ(bmp.size(), 54u + 352u * 288u * 3u);
    const uint8_t* centre = &bmp[54 + (144 * 352 + 176) * 3];
    for (int y = 0; y < kCorner; ++y)
        for (int x = 0; x < kCorner; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(bmp[54 + size_t(y * 352 + x) * 3 + size_t(c)], centre[c], 4)
                    << "at " << x << "," << y;
    EXPECT_NEAR(centre[0], 0xA0, 24); // blue
    EXPECT_NEAR(centre[2], 0x20, 24); // red
}

INSTANTIATE_TEST_SUITE_P(Paths, Overlay, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Glx" : "Software"; });
