#include "base/stamp_math.h"
#include "engine/play_engine.h"
#include "far_recording.h"
#include "recording_writer.h"
#include "recordings.h"
#include "stream/file_player.h"
#include "stream/play_rate.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits>
#include <unistd.h>

using kavtest::TempDir;

namespace {

// Stream-0 video chunks of the given body size, 40 ms apart from `first`,
// each behind a key-frame marker.
std::vector<uint8_t> Recording(int frames, size_t body, int64_t first = 1000000, size_t lead = 0) {
    std::vector<uint8_t> out(lead, 0);
    const std::vector<uint8_t> bytes(body, 0x11);
    for (int i = 0; i < frames; ++i) {
        recwriter::AppendKeyMarker(out, first + i * 40000);
        recwriter::AppendVideo(out, bytes.data(), uint32_t(body), first + i * 40000);
    }
    return out;
}

struct Opened {
    TempDir dir;
    CFilePlayer player;
    int ok = 0;
    explicit Opened(const std::vector<uint8_t>& bytes) {
        kavtest::WriteFile(dir.File("rec"), bytes);
        ok = player.OpenRecording(dir.File("rec").c_str()) == ERecordingRefusal::None;
    }
    const CRecordingFile& recording() const { return player.Recording(); }
    long FilePos() const { return recording().Tell(); }
};

} // namespace

TEST(FileIndex, OpensAndMeasuresARecording) {
    Opened r(Recording(100, 1000, 1000000, 100000));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.recording().FirstChunkPos(), 100000 + 28);
    EXPECT_EQ(r.recording().FirstTime(), 1000000);
    EXPECT_EQ(r.recording().LastTime(), 1000000 + 99 * 40000);
    EXPECT_EQ(r.recording().Size(), int(100000 + 100 * (28 + 24 + 1000)));
    EXPECT_EQ(r.player.GetFileTime(), 3);
    EXPECT_EQ(r.player.GetPlayedTime(), 0);
    EXPECT_EQ(r.player.GetPlayPos(), 0);
    EXPECT_EQ(r.FilePos(), 100000 + 28); // reading starts at the first chunk
}

TEST(FileIndex, FindsAFirstTagWhereverTheSearchBlocksEnd) {
    // Blocks of the forward search are 4096 bytes with 23 carried: try tags
    // just before, on and after each edge of the first two blocks.
    for (size_t at : {0, 4072, 4073, 4079, 4080, 4088, 4095, 4096, 8146, 8169, 8170}) {
        std::vector<uint8_t> bytes(at, 0);
        const std::vector<uint8_t> rest = Recording(200, 100, 5000000);
        bytes.insert(bytes.end(), rest.begin() + 28, rest.end());
        Opened r(bytes);
        ASSERT_EQ(r.ok, 1) << at;
        EXPECT_EQ(r.recording().FirstChunkPos(), int(at)) << at;
        EXPECT_EQ(r.recording().FirstTime(), 5000000) << at;
    }
}

TEST(FileIndex, RefusesFilesWithoutStreamZeroVideo) {
    std::vector<uint8_t> stream1;
    const std::vector<uint8_t> body(1000, 0);
    for (int i = 0; i < 10; ++i)
        recwriter::AppendVideo(stream1, body.data(), 1000, i, 1);
    std::vector<uint8_t> audioOnly;
    for (int i = 0; i < 100; ++i)
        recwriter::AppendAudio(audioOnly, body.data(), 160);
    std::vector<uint8_t> tooShort = Recording(3, 1000); // 3 KiB: shorter than one search block
    for (const auto& bytes : {stream1, audioOnly, tooShort, std::vector<uint8_t>(9000000, 0)}) {
        Opened r(bytes);
        EXPECT_EQ(r.ok, 0);
    }
}

TEST(FileIndex, LengthIsCutToWholeSecondsTowardZero) {
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t> body(5000, 0);
    recwriter::AppendVideo(bytes, body.data(), 5000, 1000000);
    recwriter::AppendVideo(bytes, body.data(), 5000, 5401999999LL);
    Opened r(bytes);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.player.GetFileTime(), 5400);
}

TEST(FileIndex, WithoutVideoNearTheEndTheLengthIsZeroNotNegative) {
    std::vector<uint8_t> bytes = Recording(1, 5000, 9000000);
    const std::vector<uint8_t> audio(160, 0);
    while (bytes.size() < 5000000)
        recwriter::AppendAudio(bytes, audio.data(), 160);
    Opened r(bytes);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.player.GetFileTime(), 0);
}

TEST(FileIndex, LastChunkIgnoresAHeaderCutByTheEndOfTheFile) {
    std::vector<uint8_t> bytes = Recording(50, 1000, 0);
    std::vector<uint8_t> cut;
    recwriter::AppendVideo(cut, nullptr, 0, 999999999);
    bytes.insert(bytes.end(), cut.begin(), cut.begin() + 20);
    Opened r(bytes);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.recording().LastTime(), 49 * 40000);
}

TEST(FileIndex, SeekByShareLandsOnTheNextStreamZeroChunk) {
    // 10,000,000 bytes with the first chunk at 512: 50 % is 512 + 99994 * 50.
    const size_t body = 10000 - 24 - 28;
    std::vector<uint8_t> bytes(484, 0);
    const std::vector<uint8_t> rest = Recording(1000, body, 0);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    bytes.resize(10000000, 0);
    Opened r(bytes);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.recording().FirstChunkPos(), 512);
    ASSERT_EQ(r.player.SetPlayPos(50.0f), 1);
    EXPECT_EQ(r.player.GetPlayPos(), 5000212);
    // Chunk k starts at 512 + 10000 k; the first at or after the target is
    // k = 500. Reading starts at its key marker, 28 bytes before it: every
    // chunk here is a key frame.
    constexpr long kMarker = 28;
    EXPECT_EQ(r.FilePos(), 512 + 500 * 10000 - kMarker);
    EXPECT_EQ(r.player.Position().CurTime(), 500 * 40000);
    EXPECT_EQ(r.player.GetPlayedTime(), 20);

    // Within 1023 bytes of the read position nothing moves: 50.01 % aims at
    // 5001211, whose next chunk would be the one after.
    ASSERT_EQ(r.player.SetPlayPos(50.01f), 1);
    EXPECT_EQ(r.player.GetPlayPos(), 5000212);
    EXPECT_EQ(r.FilePos(), 512 + 500 * 10000 - kMarker);
    EXPECT_EQ(r.player.Position().CurTime(), 500 * 40000);

    // 100 % lies at most 99 bytes before the end, where no chunk starts.
    ASSERT_EQ(r.player.SetPlayPos(100.0f), 1);
    EXPECT_GE(r.player.GetPlayPos(), 10000000 - 99);
    EXPECT_EQ(r.FilePos(), r.player.GetPlayPos());

    ASSERT_EQ(r.player.SetPlayPos(0.0f), 1);
    EXPECT_EQ(r.FilePos(), 512 - kMarker);
    EXPECT_EQ(r.player.GetPlayedTime(), 0);

    for (float bad : {-0.5f, 100.5f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(r.player.SetPlayPos(bad), 0);
    EXPECT_EQ(r.FilePos(), 512 - kMarker);
}

TEST(FileIndex, BackwardMarkerSearchStepsFromMarkerToMarker) {
    TempDir dir;
    kavtest::WriteFile(dir.File("rec"), Recording(40, 3000, 0));
    CRecordingFile recording;
    ASSERT_EQ(recording.Open(dir.File("rec").c_str()), ERecordingRefusal::None);
    std::FILE* file = recording.File();
    std::fseek(file, 0, SEEK_END);
    const long chunk = 28 + 24 + 3000;
    for (int k = 39; k >= 37; --k) {
        int64_t time = -1;
        ASSERT_EQ(recording.FindPrevKeyMarker(&time), 1);
        EXPECT_EQ(time, k * 40000);
        EXPECT_EQ(recording.Tell(), k * chunk);
    }
    // The first marker, at offset 0, is found from inside the first block;
    // from on it there is nothing before.
    std::fseek(file, 100, SEEK_SET);
    int64_t time = -1;
    EXPECT_EQ(recording.FindPrevKeyMarker(&time), 1);
    EXPECT_EQ(time, 0);
    EXPECT_EQ(recording.Tell(), 0);
    EXPECT_EQ(recording.FindPrevKeyMarker(&time), 0);
    EXPECT_EQ(recording.Tell(), 0);
    // A reader that reached the end leaves the end-of-file indicator set.
    std::fseek(file, 0, SEEK_END);
    std::fgetc(file);
    ASSERT_TRUE(std::feof(file));
    EXPECT_EQ(recording.FindPrevKeyMarker(&time), 1);
    EXPECT_EQ(time, 39 * 40000);
}

// Two real recordings, the second past 4 GiB: the index spans both, a seek
// into the hole finds the far chunks at their own offsets, and the backward
// search from the end stays beyond 4 GiB.
TEST(FileIndex, RecordingsPast4GiBIndexAndSeekAtTheirOwnOffsets) {
    TempDir dir;
    kavtest::RecordingSpec spec;
    spec.name = "near.kav";
    const std::string nearPart = kavtest::MakeRecording(dir, spec);
    // The far part's stamps go on where the near part's end.
    spec.name = "far.kav";
    spec.timeOffset = 1000000;
    const std::string farPart = kavtest::MakeRecording(dir, spec);
    const std::string path = dir.File("large.kav");
    kavtest::SpliceFar(nearPart, farPart, path);
    CRecordingFile nearRec, farRec, large;
    ASSERT_EQ(nearRec.Open(nearPart.c_str()), ERecordingRefusal::None);
    ASSERT_EQ(farRec.Open(farPart.c_str()), ERecordingRefusal::None);
    ASSERT_EQ(large.Open(path.c_str()), ERecordingRefusal::None);

    EXPECT_EQ(large.Size(), kavtest::kFarOffset + farRec.Size());
    EXPECT_EQ(large.FirstChunkPos(), nearRec.FirstChunkPos());
    EXPECT_EQ(large.FirstTime(), nearRec.FirstTime());
    EXPECT_EQ(large.LastTime(), farRec.LastTime());
    EXPECT_EQ(large.LengthSeconds(), SecondsBetween(farRec.LastTime(), nearRec.FirstTime()));
    // A share of the whole file, not of its low 32 bits.
    EXPECT_GT(large.ShareTarget(100.0f), kavtest::kFarOffset);
    EXPECT_LE(large.ShareTarget(100.0f), large.Size());

    large.SeekTo(kavtest::kFarOffset - 100000);
    int64_t time = -1, offset = -1;
    ASSERT_EQ(large.FindFirstChunk(&time, &offset), 1);
    EXPECT_EQ(offset, kavtest::kFarOffset + farRec.FirstChunkPos());
    EXPECT_EQ(large.Tell(), offset);
    EXPECT_EQ(time, farRec.FirstTime());

    // The last key-frame marker, as the far part alone has it.
    int64_t farMarkerTime = -1;
    farRec.SeekTo(farRec.Size());
    ASSERT_EQ(farRec.FindPrevKeyMarker(&farMarkerTime), 1);
    large.SeekTo(large.Size());
    ASSERT_EQ(large.FindPrevKeyMarker(&time), 1);
    EXPECT_EQ(large.Tell(), kavtest::kFarOffset + farRec.Tell());
    EXPECT_EQ(time, farMarkerTime);
}

TEST(PlayRate, OnlyRatesFromZeroUpSetTheExtraFramesAndAPauseWithoutStepsKeepsTheRate) {
    CFilePlayer player;
    ASSERT_EQ(player.SetPlayRate(2), 1);
    EXPECT_EQ(player.GetExtraFrames(), 2);
    ASSERT_EQ(player.SetPlayRate(-1), 1);
    EXPECT_EQ(player.GetExtraFrames(), 2);
    EXPECT_DOUBLE_EQ(player.GetRateFactor(), 0.5);
    EXPECT_EQ(player.SetPlayRate(5), 0);
    EXPECT_DOUBLE_EQ(player.GetRateFactor(), 0.5);
    const struct {
        int rate;
        double factor;
    } factors[] = {{-4, 0.125}, {-3, 1.0 / 6}, {0, 1}, {1, 2}, {4, 8}};
    for (const auto& f : factors) {
        ASSERT_EQ(player.SetPlayRate(f.rate), 1);
        EXPECT_DOUBLE_EQ(player.GetRateFactor(), f.factor) << f.rate;
    }
    // Without a step a pause keeps the rate.
    player.SetPlayRate(3);
    EXPECT_EQ(player.Pause(1), 1);
    EXPECT_EQ(player.Pause(0), 1);
    EXPECT_DOUBLE_EQ(player.GetRateFactor(), 6);
    player.SetPlayRate(0);
}

TEST(PlayRate, EachPlayerKeepsItsOwnRateAndExtraFrames) {
    CFilePlayer a, b;
    ASSERT_EQ(a.SetPlayRate(4), 1);
    EXPECT_EQ(b.GetExtraFrames(), 0);
    EXPECT_DOUBLE_EQ(b.GetRateFactor(), 1);
    ASSERT_EQ(b.SetPlayRate(1), 1);
    ASSERT_EQ(b.SetPlayRate(-3), 1);
    EXPECT_EQ(a.GetExtraFrames(), 4);
    EXPECT_EQ(b.GetExtraFrames(), 1);
    EXPECT_DOUBLE_EQ(a.GetRateFactor(), 8);
}

TEST(PlayRate, APauseAfterStepsEndsStepModeAndPutsTheRateBackToNormal) {
    for (EStepMode mode : {EStepMode::Forward, EStepMode::Backward}) {
        CPlayRate rate;
        ASSERT_TRUE(rate.Set(3));
        rate.SetStepMode(mode);
        EXPECT_TRUE(rate.EndStepMode());
        EXPECT_EQ(rate.StepMode(), EStepMode::None);
        EXPECT_EQ(rate.Get(), 0);
        EXPECT_EQ(rate.ExtraFrames(), 0);
        // Once ended, a further pause leaves the rate.
        ASSERT_TRUE(rate.Set(-2));
        EXPECT_FALSE(rate.EndStepMode());
        EXPECT_EQ(rate.Get(), -2);
    }
}
