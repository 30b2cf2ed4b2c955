// Every buffer of open, play, snapshot and stop made to fail in turn: each
// call answers as it must, playback that goes on without the buffer shows,
// sounds and writes what it still can and nothing else, and nothing leaks.
#include <gtest/gtest.h>

#include "base/alloc.h"
#include "engine/snapshot.h"
#include "kavplay.h"
#include "playback_probes.h"
#include "recordings.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

using namespace kavtest;

namespace {

struct Outcome {
    bool bOpened = false;
    int nOpenError = -1; // the reason OpenFile left
    int nFileTime = -1;
    int nPlay = -1;
    int nPictures = 0;
    bool bEnd = false;
    int nSnapshots = 0;
    int nCounted = 0; // advance of the snapshot counter
    int nSound = -1;
    size_t nAudible = 0; // samples of the sound output that are not silence
    int nAllocations = 0;
};

// 0 also when no sound was ever opened, and so no file written.
size_t AudibleSamples(const std::string& path) {
    if (!std::filesystem::exists(path))
        return 0;
    const std::vector<uint8_t> bytes = ReadFile(path);
    size_t n = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        n += (bytes[i] | bytes[i + 1]) != 0;
    return n;
}

// Open, play from a paused start (so the callback sees every picture and the
// sound every chunk), ask for a snapshot once the first picture is shown,
// play to the end, stop, close. The sound goes to a file.
Outcome PlayOnce(const std::string& path, TestWindow& win, const std::string& shots) {
    Outcome o;
    const std::string sound = shots + ".s16";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
    DiscardEvents(win);
    ResetPictureCount();
    const int counter = g_nSnapshotCount;
    const int allocations = AllocationCount();
    KV_HANDLE h = KV_H264_OpenFile(path.c_str());
    o.bOpened = h != nullptr;
    o.nOpenError = KV_H264_GetLastError();
    if (h) {
        o.nFileTime = KV_H264_GetFileTime(h);
        KV_H264_SetFileEndMsg(h, win.Id(), kEndMessage);
        KV_H264_Pause(h, 1);
        o.nPlay = KV_H264_Play(h, win.Id());
        if (o.nPlay == 1) {
            EXPECT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, CountPicture), 1);
            o.nSound = KV_H264_OpenSound(h);
            KV_H264_Pause(h, 0);
            if (WaitUntil([] { return PicturesCounted() > 0; }, 1500)) {
                EXPECT_EQ(KV_H264_CaptureImage(h, shots.c_str()), 1);
            }
            o.bEnd = WaitEndMessage(win, 5000);
        }
        EXPECT_EQ(KV_H264_Stop(h), 0);
        EXPECT_EQ(KV_H264_CloseFile(h), 1);
    }
    o.nPictures = PicturesCounted();
    o.nAudible = AudibleSamples(sound);
    o.nSnapshots = CountFiles(shots, ".bmp");
    o.nCounted = g_nSnapshotCount - counter;
    o.nAllocations = AllocationCount() - allocations;
    return o;
}

enum class Pictures { All, Nothing, Some };

// What fails when the n-th buffer of a playback cannot be had, in the order
// the buffers are taken.
struct Expected {
    const char* pszBuffer;
    bool bOpens;
    bool bZeroLength; // opens, but its length is not known
    Pictures pictures;
    bool bSnapshot;
    bool bSound;
};

std::vector<Expected> ExpectedFailures(bool bGlx) {
    std::vector<Expected> table = {
        {"read buffer", false, false, Pictures::Nothing, false, false},
        {"search for the first chunk", false, false, Pictures::Nothing, false, false},
        {"search for the last chunk", true, true, Pictures::All, true, true},
        // Without it no chunk is put together: neither picture nor sound.
        {"assembly buffer", true, false, Pictures::Nothing, false, false},
        // Sound goes past the frame buffer and the decoder.
        {"frame buffer area", true, false, Pictures::Nothing, false, true},
        {"take buffer", true, false, Pictures::Nothing, false, true},
        {"decoder picture buffer", true, false, Pictures::Nothing, false, true},
        {"decoder input buffer", true, false, Pictures::Nothing, false, true},
    };
    if (bGlx) {
        // Without its staging memory the GPU path gives way to the software
        // path, which takes a buffer of its own.
        table.push_back({"GPU staging memory", true, false, Pictures::All, true, true});
    } else {
        // Without a drawing buffer the display is not made; a later frame
        // makes it, and pictures come again from the next key frame.
        table.push_back({"drawing buffer", true, false, Pictures::Some, true, true});
    }
    table.push_back({"snapshot buffer", true, false, Pictures::All, false, true});
    return table;
}

class AllocationFailure : public ::testing::TestWithParam<bool> {
protected:
    Xvfb m_x{24, GetParam()};
    TempDir m_dir;
};

} // namespace

TEST_P(AllocationFailure, EachBufferOfAPlaybackFailsInTurn) {
    ASSERT_TRUE(m_x.Running());
    RecordingSpec spec;
    spec.seconds = 0.48;
    spec.keyint = 4;
    const std::string path = MakeRecording(m_dir, spec);
    TestWindow win(352, 288);
    ASSERT_TRUE(win.Ok());

    const Outcome clean = PlayOnce(path, win, m_dir.File("clean"));
    ASSERT_TRUE(clean.bOpened);
    ASSERT_EQ(clean.nPlay, 1);
    ASSERT_GT(clean.nFileTime, -1);
    ASSERT_EQ(clean.nPictures, 12);
    ASSERT_TRUE(clean.bEnd);
    ASSERT_EQ(clean.nSnapshots, 1);
    ASSERT_EQ(clean.nCounted, 1);
    ASSERT_EQ(clean.nSound, 1);
    ASSERT_GT(clean.nAudible, 1000u);
    const std::vector<Expected> table = ExpectedFailures(GetParam());
    ASSERT_EQ(clean.nAllocations, int(table.size())) << "a buffer was added or removed";

    for (size_t n = 1; n <= table.size(); ++n) {
        const Expected& e = table[n - 1];
        SCOPED_TRACE(std::string("failed: ") + e.pszBuffer);
        FailNthAllocation(int(n));
        const Outcome o = PlayOnce(path, win, m_dir.File("shots" + std::to_string(n)));
        FailNthAllocation(0);
        EXPECT_EQ(o.bOpened, e.bOpens);
        EXPECT_EQ(o.nOpenError, e.bOpens ? KV_ERROR_NONE : KV_ERROR_NO_MEMORY);
        if (!e.bOpens) {
            EXPECT_EQ(o.nAllocations, int(n));
            continue;
        }
        EXPECT_EQ(o.nFileTime, e.bZeroLength ? 0 : clean.nFileTime);
        // Playback starts whatever it lacks, and its end is reported.
        EXPECT_EQ(o.nPlay, 1);
        EXPECT_TRUE(o.bEnd);
        switch (e.pictures) {
        case Pictures::All:
            EXPECT_EQ(o.nPictures, clean.nPictures);
            break;
        case Pictures::Nothing:
            EXPECT_EQ(o.nPictures, 0);
            break;
        case Pictures::Some:
            EXPECT_GT(o.nPictures, 0);
            EXPECT_LT(o.nPictures, clean.nPictures);
            break;
        }
        EXPECT_EQ(o.nSnapshots, e.bSnapshot ? 1 : 0);
        EXPECT_EQ(o.nSound, 1);
        if (e.bSound)
            EXPECT_GT(o.nAudible, 1000u);
        else
            EXPECT_EQ(o.nAudible, 0u);
        // A snapshot that was asked for is counted whether or not it was written.
        EXPECT_EQ(o.nCounted, e.pictures == Pictures::Nothing ? 0 : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, AllocationFailure, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Glx" : "Software"; });
