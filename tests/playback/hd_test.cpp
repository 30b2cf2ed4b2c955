// HD recordings (720p, 1080p, 4096 x 2304) through the library into a real
// window on both drawing paths: every picture reaches the callback at its own
// size, snapshots are BMPs of that size, and the window shows the picture.
// Larger pictures are refused without a word on standard error, and the end
// of the file still comes. A size that changes at a key frame is followed by
// the window, the callback and snapshots.
#include <gtest/gtest.h>

#include "clips.h"
#include "kavplay.h"
#include "playback_probes.h"
#include "snapshot_files.h"
#include "xvfb.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

using kavtest::TempDir;
using kavtest::TestWindow;
using kavtest::Xvfb;

namespace {

std::mutex g_lock;
std::vector<int> g_pixels;
std::vector<uint64_t> g_hashes;

int KV_CALL RecordPicture(int nPixels, unsigned char* pPicture) {
    const uint64_t hash = kavtest::PictureHash(pPicture, size_t(nPixels) * 2);
    std::lock_guard<std::mutex> g(g_lock);
    g_pixels.push_back(nPixels);
    g_hashes.push_back(hash);
    return 0;
}

size_t Recorded() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_pixels.size();
}

int32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                   uint32_t(b[at + 3]) << 24);
}

struct HdCase {
    int width, height, frames;
    bool glx;
};

class HdPlayback : public testing::TestWithParam<HdCase> {
protected:
    TempDir m_dir;
};

TEST_P(HdPlayback, EveryPictureAtItsOwnSizeInCallbackSnapshotAndWindow) {
    const HdCase& c = GetParam();
    // A bitrate cap keeps the key frames of the largest pictures far below
    // the chunk limit.
    const kavtest::Clip clip = kavtest::MakeClip(
        m_dir, {.width = c.width, .height = c.height, .frames = c.frames, .kbps = 4000});
    ASSERT_EQ(clip.pictures.size(), size_t(c.frames));
    Xvfb x(24, c.glx);
    TestWindow win(320, 180);
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_pixels.clear();
        g_hashes.clear();
    }
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, RecordPicture), 1);
    ASSERT_EQ(KV_H264_SetOsdInfo(h, 1, "HD 16 BYTES TEXT", 3), 1);
    const std::string shots = m_dir.File("shots");
    ASSERT_TRUE(kavtest::WaitUntil([] { return Recorded() >= 1; }, 5000));
    ASSERT_EQ(KV_H264_CaptureImage(h, shots.c_str()), 1);
    ASSERT_TRUE(kavtest::WaitEndMessage(win, 15000));
    const kavtest::RgbImage shot = win.Screenshot();
    KV_H264_Stop(h);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);

    {
        std::lock_guard<std::mutex> g(g_lock);
        // The callback was set after Play: the first picture may come before it.
        ASSERT_GE(g_pixels.size(), size_t(c.frames - 1));
        for (size_t i = 0; i < g_pixels.size(); ++i) {
            EXPECT_EQ(g_pixels[i], c.width * c.height) << i;
            const size_t k = size_t(c.frames) - g_pixels.size() + i;
            EXPECT_EQ(g_hashes[i], clip.pictures[k]) << i;
        }
    }
    ASSERT_TRUE(kavtest::WaitSnapshots(shots, 1, 3000));
    const std::vector<uint8_t> bmp = kavtest::ReadFile(kavtest::FindSnapshots(shots)[0].path);
    ASSERT_EQ(bmp.size(), 54u + size_t(c.width) * size_t(c.height) * 3u);
    EXPECT_EQ(Le32(bmp, 18), c.width);
    EXPECT_EQ(Le32(bmp, 22), -c.height);
    // testsrc2 fills the whole window: hardly a pixel keeps the grey background.
    int background = 0;
    for (int y = 4; y < shot.nHeight - 4; ++y)
        for (int x = 4; x < shot.nWidth - 4; ++x)
            background +=
                shot.At(x, y)[0] == 0x40 && shot.At(x, y)[1] == 0x40 && shot.At(x, y)[2] == 0x40;
    EXPECT_LT(background, shot.nWidth * shot.nHeight / 20);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HdPlayback,
                         testing::Values(HdCase{1280, 720, 30, true}, HdCase{1280, 720, 30, false},
                                         HdCase{1920, 1080, 8, true}, HdCase{1920, 1080, 8, false},
                                         HdCase{4096, 2304, 3, true}, HdCase{4096, 2304, 3, false}),
                         [](const testing::TestParamInfo<HdCase>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height) +
                                    (info.param.glx ? "Glx" : "Software");
                         });

struct SizeChangeCase {
    int width, height;       // the first part's picture
    int newWidth, newHeight; // the second part's
    bool glx;
};

class SizeChange : public testing::TestWithParam<SizeChangeCase> {
protected:
    TempDir m_dir;
};

constexpr int kWindowWidth = 400, kWindowHeight = 300;

// The last picture of an H.264 stream as ffmpeg decodes it and scales it to
// the window, RGB.
std::vector<uint8_t> LastPictureScaled(const TempDir& dir, const std::string& stream) {
    const std::string rgb = dir.File("scaled.rgb");
    std::string output;
    const int rc = kavtest::RunCommand(
        "ffmpeg -nostdin -y -loglevel error -i " + kavtest::ShellQuote(stream) +
            " -vf scale=" + std::to_string(kWindowWidth) + ":" + std::to_string(kWindowHeight) +
            " -f rawvideo -pix_fmt rgb24 " + kavtest::ShellQuote(rgb) + " 2>&1",
        &output);
    EXPECT_EQ(rc, 0) << output;
    const std::vector<uint8_t> all = kavtest::ReadFile(rgb);
    const size_t bytes = size_t(kWindowWidth) * kWindowHeight * 3;
    if (all.size() < bytes)
        return {};
    return std::vector<uint8_t>(all.end() - long(bytes), all.end());
}

double MeanDifference(const kavtest::RgbImage& shot, const std::vector<uint8_t>& expected) {
    if (shot.pixels.size() != expected.size() || expected.empty())
        return 255;
    double sum = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        sum += std::abs(int(shot.pixels[i]) - int(expected[i]));
    return sum / double(expected.size());
}

// The window ends on the last picture as ffmpeg shows it scaled (a picture
// drawn with the first part's size comes out sheared, 100 levels and more
// off); every picture reaches the callback at its own size and as ffmpeg
// decodes it; a snapshot after the change has the new size.
TEST_P(SizeChange, WindowCallbackAndSnapshotFollowTheNewSize) {
    const SizeChangeCase& c = GetParam();
    const kavtest::Clip clip = kavtest::MakeJoinedClip(
        m_dir, {{.width = c.width, .height = c.height, .frames = 15, .keyint = 15},
                {.width = c.newWidth, .height = c.newHeight, .frames = 30, .keyint = 30}});
    ASSERT_EQ(clip.pictures.size(), 45u);
    const std::vector<uint8_t> expected =
        LastPictureScaled(m_dir, kavtest::PartStream(m_dir, "joined", 1));
    Xvfb x(24, c.glx);
    TestWindow win(kWindowWidth, kWindowHeight);
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_pixels.clear();
        g_hashes.clear();
    }
    KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
    ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, RecordPicture), 1);
    // Painted into the display's copies at either size, a few pixels of the window.
    ASSERT_EQ(KV_H264_SetOsdInfo(h, 1, "CAMERA 2", 3), 1);
    const int newPixels = c.newWidth * c.newHeight;
    ASSERT_TRUE(kavtest::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> g(g_lock);
            return !g_pixels.empty() && g_pixels.back() == newPixels;
        },
        8000));
    const std::string shots = m_dir.File("shots");
    ASSERT_EQ(KV_H264_CaptureImage(h, shots.c_str()), 1);
    ASSERT_TRUE(kavtest::WaitEndMessage(win, 15000));
    const kavtest::RgbImage shot = win.Screenshot();
    KV_H264_Stop(h);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);

    EXPECT_LT(MeanDifference(shot, expected), 20.0);
    {
        std::lock_guard<std::mutex> g(g_lock);
        // The callback was set after Play: the first picture may come before it.
        ASSERT_GE(g_pixels.size(), clip.pictures.size() - 1);
        for (size_t i = 0; i < g_pixels.size(); ++i) {
            const size_t k = clip.pictures.size() - g_pixels.size() + i;
            EXPECT_EQ(g_pixels[i], k < 15 ? c.width * c.height : newPixels) << i;
            EXPECT_EQ(g_hashes[i], clip.pictures[k]) << i;
        }
    }
    ASSERT_TRUE(kavtest::WaitSnapshots(shots, 1, 3000));
    const std::vector<uint8_t> bmp = kavtest::ReadFile(kavtest::FindSnapshots(shots)[0].path);
    EXPECT_EQ(Le32(bmp, 18), c.newWidth);
    EXPECT_EQ(Le32(bmp, 22), -c.newHeight);
}

INSTANTIATE_TEST_SUITE_P(Directions, SizeChange,
                         testing::Values(SizeChangeCase{704, 576, 1280, 720, true},
                                         SizeChangeCase{704, 576, 1280, 720, false},
                                         SizeChangeCase{1280, 720, 704, 576, true},
                                         SizeChangeCase{1280, 720, 704, 576, false}),
                         [](const testing::TestParamInfo<SizeChangeCase>& info) {
                             const SizeChangeCase& c = info.param;
                             return std::to_string(c.width) + "x" + std::to_string(c.height) +
                                    "To" + std::to_string(c.newWidth) + "x" +
                                    std::to_string(c.newHeight) + (c.glx ? "Glx" : "Software");
                         });

// Standard error of the process goes to a file while the object lives.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path) {
        std::fflush(stderr);
        m_nSaved = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrToFile() {
        std::fflush(stderr);
        dup2(m_nSaved, 2);
        close(m_nSaved);
    }

private:
    int m_nSaved = -1;
};

TEST(HdRefusal, PicturesLargerThan4096x2304ShowNothingSayNothingAndTheEndComes) {
    TempDir dir;
    const kavtest::Clip clip = kavtest::MakeClip(
        dir, {.width = 4200, .height = 2400, .frames = 3, .kbps = 4000, .pictures = false});
    Xvfb x;
    TestWindow win(320, 180);
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_pixels.clear();
    }
    const std::string errors = dir.File("stderr.txt");
    bool ended;
    {
        StderrToFile redirect(errors);
        KV_HANDLE h = KV_H264_OpenFile(clip.path.c_str());
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
        ASSERT_EQ(KV_H264_Play(h, win.Id()), 1);
        ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, RecordPicture), 1);
        ended = kavtest::WaitEndMessage(win, 8000);
        KV_H264_Stop(h);
        EXPECT_EQ(KV_H264_CloseFile(h), 1);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(Recorded(), 0u);
    EXPECT_EQ(kavtest::ReadFile(errors).size(), 0u);
}

} // namespace
