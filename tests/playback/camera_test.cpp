// Recordings as cameras and recorders make them: single steps over key
// frames far larger than a read block, recordings that grow while they play,
// a recording of one picture, B-frames with stamps in either order.
// gtest goes first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "camera_probes.h"
#include "clips.h"
#include "kavplay.h"
#include "picture_log.h"
#include "playback_probes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

using kavtest::Clip;
using kavtest::Hashes;
using kavtest::LE32;
using kavtest::PicturesLogged;
using kavtest::PicturesLoggedCount;
using kavtest::PlayLogged;
using kavtest::SecondsBetween;
using kavtest::ShownPicture;
using kavtest::SleepMs;
using kavtest::StampAt;
using kavtest::StampInPresentationOrder;
using kavtest::TempDir;
using kavtest::VideoChunks;
using kavtest::WaitLogged;
using Clock = std::chrono::steady_clock;

namespace {

class Camera : public ::testing::Test {
protected:
    TempDir m_dir;
};

} // namespace

TEST_F(Camera, StepsShowEachPictureInTurnOverKeyFramesLargerThanABlock) {
    // Key frames of hundreds of kilobytes, every tenth frame.
    const Clip clip = kavtest::MakeClip(
        m_dir,
        {.width = 704, .height = 576, .frames = 40, .keyint = 10, .qp = 22, .source = "cellauto"});
    const std::vector<uint8_t> file = kavtest::ReadFile(clip.path);
    size_t largest = 0;
    const std::vector<size_t> chunks = VideoChunks(file);
    for (size_t c : chunks)
        largest = std::max<size_t>(largest, 24 + LE32(&file[c + 8]));
    ASSERT_GT(largest, 100000u);
    ASSERT_LE(largest, 512000u);

    kavtest::Xvfb x;
    kavtest::TestWindow win(64, 64);
    KV_HANDLE h = PlayLogged(clip.path, true);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
    // One step, one picture: the step shows it and nothing follows.
    auto step = [&](int bBackward) {
        const size_t before = PicturesLoggedCount();
        EXPECT_EQ(KV_H264_OneByOne(h, bBackward), 1);
        EXPECT_TRUE(WaitLogged(before + 1));
        SleepMs(300);
        const std::vector<ShownPicture> shown = PicturesLogged();
        EXPECT_EQ(shown.size(), before + 1);
        return shown.back().hash;
    };
    for (int k = 0; k < 12; ++k)
        ASSERT_EQ(step(0), clip.pictures[size_t(k)]) << "forward step " << k;
    // Back to the key frame before the pictures read, then on from it.
    EXPECT_EQ(step(1), clip.pictures[10]);
    EXPECT_EQ(step(1), clip.pictures[0]);
    EXPECT_EQ(step(0), clip.pictures[1]);
    EXPECT_EQ(step(0), clip.pictures[2]);

    // From the end of the file: the last key frame, the one before, on.
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(kavtest::WaitEndMessage(win, 5000));
    EXPECT_EQ(step(1), clip.pictures[30]);
    EXPECT_EQ(step(1), clip.pictures[20]);
    EXPECT_EQ(step(0), clip.pictures[21]);

    // A seek while paused shows the key frame at or before the chunk it
    // lands on, alone; a step goes on from it.
    const size_t beforeSeek = PicturesLoggedCount();
    ASSERT_EQ(KV_H264_SetPlayPos(h, 0.6f), 1);
    ASSERT_TRUE(WaitLogged(beforeSeek + 1));
    SleepMs(300);
    ASSERT_EQ(PicturesLoggedCount(), beforeSeek + 1);
    const uint64_t landed = PicturesLogged().back().hash;
    const auto key = std::find(clip.pictures.begin(), clip.pictures.end(), landed);
    ASSERT_NE(key, clip.pictures.end());
    const size_t k = size_t(key - clip.pictures.begin());
    EXPECT_EQ(k % 10, 0u) << k;
    EXPECT_EQ(step(0), clip.pictures[k + 1]);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

TEST_F(Camera, AGrowingRecordingPlaysOnAndEndsOnceItHasStopped) {
    const Clip clip = kavtest::MakeClip(m_dir, {.frames = 100, .audio = true, .pictures = false});
    const std::vector<uint8_t> whole = kavtest::ReadFile(clip.path);
    const std::string path = m_dir.File("growing.kav");
    // A recorder has written the first tenth; the rest follows at the
    // recording's own pace, 100 ms at a time, with one pause of 300 ms.
    const size_t first = whole.size() / 10, piece = whole.size() / 40;
    kavtest::WriteFile(path, std::vector<uint8_t>(whole.begin(), whole.begin() + long(first)));
    std::atomic<bool> written{false};
    Clock::time_point lastWrite;
    std::thread recorder([&] {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        for (size_t at = first; at < whole.size(); at += piece) {
            SleepMs(at == first + 20 * piece ? 400 : 100);
            out.write(reinterpret_cast<const char*>(&whole[at]),
                      long(std::min(piece, whole.size() - at)));
            out.flush();
        }
        lastWrite = Clock::now();
        written = true;
    });
    kavtest::Xvfb x;
    kavtest::TestWindow win(64, 64);
    KV_HANDLE h = PlayLogged(path, false);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    const bool ended = kavtest::WaitEndMessage(win, 10000);
    const Clock::time_point endedAt = Clock::now();
    const bool wasWritten = written;
    recorder.join();
    const size_t shown = PicturesLoggedCount();
    KV_H264_CloseFile(h);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(wasWritten) << "the end came while the recording still grew";
    EXPECT_EQ(shown, 100u);
    EXPECT_LT(SecondsBetween(lastWrite, endedAt), 2.0);
}

TEST_F(Camera, ARecordingOfOnePictureShowsItThenEnds) {
    const std::string still = m_dir.File("still.png"), path = m_dir.File("still.kav");
    ASSERT_EQ(kavtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i "
                                  "mandelbrot=size=352x288 -frames:v 1 " +
                                  kavtest::ShellQuote(still)),
              0);
    ASSERT_EQ(kavtest::RunCommand(kavtest::ShellQuote(kavtest::BinDir() + "/kavmux") +
                                  " --no-audio " + kavtest::ShellQuote(still) + " " +
                                  kavtest::ShellQuote(path) + " 2>&1"),
              0);
    ASSERT_EQ(VideoChunks(kavtest::ReadFile(path)).size(), 1u);
    kavtest::Xvfb x;
    const unsigned long grey = 0x404040;
    kavtest::TestWindow win(352, 288, grey);
    KV_HANDLE h = PlayLogged(path, false, win.Id());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(kavtest::WaitEndMessage(win, 3000));
    EXPECT_EQ(PicturesLoggedCount(), 1u);
    // The picture is on screen when the end is told: hardly a pixel of the
    // window's own grey or of black is left.
    const kavtest::RgbImage shot = win.Screenshot();
    ASSERT_EQ(shot.nWidth, 352);
    int empty = 0;
    for (int y = 4; y < 284; ++y)
        for (int x0 = 4; x0 < 348; ++x0) {
            const uint8_t* p = shot.At(x0, y);
            empty += (p[0] == 0x40 && p[1] == 0x40 && p[2] == 0x40) || (p[0] | p[1] | p[2]) == 0;
        }
    EXPECT_LT(empty, 280 * 344 / 10);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
}

namespace {

class BFrames : public Camera, public ::testing::WithParamInterface<bool> {};

} // namespace

TEST_P(BFrames, PlayInPresentationOrderToTheLastPicture) {
    // Their pace is the frame interval's (tested on its own); here the
    // pictures and their order.
    const bool fileOrder = GetParam();
    const Clip clip = kavtest::MakeClip(m_dir, {.frames = 75, .bframes = 3});
    const std::vector<uint8_t> file = kavtest::ReadFile(clip.path);
    const std::vector<size_t> chunks = VideoChunks(file);
    ASSERT_EQ(chunks.size(), 75u);
    // kavmux stamps frames in file order, as they are coded; the other
    // recorders' way is made here from the source's presentation times.
    const auto backward = [&] {
        const std::vector<uint8_t> bytes = kavtest::ReadFile(clip.path);
        int n = 0;
        for (size_t i = 1; i < chunks.size(); ++i)
            n += StampAt(bytes, chunks[i]) < StampAt(bytes, chunks[i - 1]);
        return n;
    };
    ASSERT_EQ(backward(), 0) << "kavmux no longer stamps in file order";
    if (!fileOrder) {
        StampInPresentationOrder(clip.path, m_dir.File("clip.mp4"));
        ASSERT_GT(backward(), 10);
    }

    kavtest::Xvfb x;
    ASSERT_TRUE(x.Running());
    kavtest::TestWindow win(64, 64);
    KV_HANDLE h = PlayLogged(clip.path, true);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
    ASSERT_EQ(KV_H264_Pause(h, 0), 1);
    ASSERT_TRUE(kavtest::WaitEndMessage(win, 8000));
    const std::vector<ShownPicture> shown = PicturesLogged();
    KV_H264_CloseFile(h);
    // The pictures of ffmpeg's own decode, in its order, the last ones too.
    EXPECT_EQ(Hashes(shown), clip.pictures);
}

INSTANTIATE_TEST_SUITE_P(Stamps, BFrames, ::testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "RisingInFileOrder" : "PresentationTimes");
});
