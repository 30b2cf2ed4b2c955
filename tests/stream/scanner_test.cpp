#include "frame_buffer_sink.h"
#include "recording_writer.h"
#include "stream/chunk_format.h"
#include "stream/stream_demux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Frames the sink may hold before the scanner holds video chunks back.
constexpr int kHeldFrames = 20;

struct Frame {
    std::vector<uint8_t> bytes;
    uint32_t tag;
    int64_t time;
};

std::vector<uint8_t> Body(size_t n, uint8_t seed) {
    std::vector<uint8_t> body(n);
    for (size_t i = 0; i < n; ++i)
        body[i] = uint8_t(seed + i * 7);
    return body;
}

std::vector<Frame> TakeAll(CFrameBufferSink& sink) {
    static std::vector<uint8_t> dst(1 << 20);
    std::vector<Frame> frames;
    int len;
    uint32_t tag;
    int64_t time, next;
    while (sink.Frames().GetFrame(dst.data(), int(dst.size()), &len, &tag, &time, &next))
        frames.push_back({std::vector<uint8_t>(dst.begin(), dst.begin() + len), tag, time});
    return frames;
}

// Feeds the bytes in blocks of the given size and returns what reached the
// frame buffer, taking frames as they come so that it never fills.
std::vector<Frame> Feed(const std::vector<uint8_t>& bytes, size_t block) {
    CFrameBufferSink sink;
    CStreamDemux demux(sink, kHeldFrames);
    EXPECT_EQ(demux.AllocChunkBuf(), 1);
    std::vector<Frame> frames;
    for (size_t pos = 0; pos < bytes.size(); pos += block) {
        const size_t n = std::min(block, bytes.size() - pos);
        EXPECT_EQ(demux.AppendAndScan(bytes.data() + pos, int(n)), 1);
        for (Frame& f : TakeAll(sink))
            frames.push_back(std::move(f));
    }
    return frames;
}

// A mixed recording: garbage, markers, audio (one with a fake video header in
// its body, which must not be dispatched), stream 0 and 1 video, a split
// length (extra length in use).
std::vector<uint8_t> MixedRecording(std::vector<std::vector<uint8_t>>* expected) {
    std::vector<uint8_t> out(37, 0x55);
    std::vector<uint8_t> fake;
    recwriter::AppendVideo(fake, nullptr, 0, 99);
    for (int i = 0; i < 12; ++i) {
        recwriter::AppendKeyMarker(out, i * 40000);
        const size_t start = out.size();
        const std::vector<uint8_t> body = Body(300 + i * 997, uint8_t(i));
        recwriter::AppendVideo(out, body.data(), uint32_t(body.size()), 1000000 + i * 40000,
                               i % 5 == 4 ? 1 : 0, i % 3 == 0 ? 100 : 0);
        expected->emplace_back(out.begin() + long(start), out.end());
        recwriter::AppendAudio(out, fake.data(), uint16_t(fake.size()));
        const std::vector<uint8_t> audio = Body(160, 3);
        recwriter::AppendAudio(out, audio.data(), 160, '@');
        out.insert(out.end(), size_t(i), 0xEE);
    }
    return out;
}

} // namespace

class ScannerBlocks : public ::testing::TestWithParam<size_t> {};

TEST_P(ScannerBlocks, EveryVideoChunkArrivesWholeWhereverTheBlocksEnd) {
    std::vector<std::vector<uint8_t>> expected;
    const std::vector<uint8_t> bytes = MixedRecording(&expected);
    const std::vector<Frame> frames = Feed(bytes, GetParam());
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].bytes, expected[i]) << "frame " << i;
        EXPECT_EQ(frames[i].time, 1000000 + int64_t(i) * 40000);
        EXPECT_EQ(frames[i].tag, ReadLE32(expected[i].data()));
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, ScannerBlocks,
                         ::testing::Values(1, 6, 7, 23, 24, 25, 511, 4096, 10240));

TEST(ChunkTag, RecognisesExactlyTheTagForms) {
    struct Case {
        const char* bytes;
        int kinds; // flags asked for; -1 = any (null)
        int offset;
        int kind;
    } cases[] = {
        {"00dcH264", -1, 0, 0},
        {"01dcH264", TAG_VIDEO1, 0, TAG_VIDEO1},
        {"01dcH264", TAG_VIDEO0, -1, 0},
        {"@0dcH264", TAG_VIDEO0, 0, TAG_VIDEO0},
        {"/0dcH264", -1, -1, 0}, // lead 0x2F
        {"A0dcH264", -1, -1, 0}, // lead 0x41
        {"02dcH264", -1, -1, 0}, // stream 2 is no tag
        {"88dcH264", -1, -1, 0}, // the key marker's text
        {"03wbxxxx", TAG_AUDIO, 0, TAG_AUDIO},
        {"@3wbxxxx", TAG_AUDIO | TAG_VIDEO0, 0, TAG_AUDIO},
        {"/3wbxxxx", -1, -1, 0},
        {"A3wbxxxx", -1, -1, 0},
        {"03wb", -1, -1, 0},      // an audio tag still needs 8 bytes
        {"xx00dcH264", -1, 2, 0}, // found past other bytes
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> b(c.bytes, c.bytes + strlen(c.bytes));
        int kinds = c.kinds;
        const int found = FindChunkTag(b.data(), 0, int(b.size()), c.kinds < 0 ? nullptr : &kinds);
        EXPECT_EQ(found, c.offset) << c.bytes;
        if (c.kind && found >= 0) {
            EXPECT_EQ(kinds, c.kind) << c.bytes;
        }
    }
}

TEST(ChunkTag, KeyMarkerNeedsStreamZeroOnlyWhenAsked) {
    std::vector<uint8_t> b(5, 0);
    recwriter::AppendKeyMarker(b, 7, false);
    EXPECT_EQ(FindKeyMarker(b.data(), 0, int(b.size()), 1), -1);
    EXPECT_EQ(FindKeyMarker(b.data(), 0, int(b.size()), 0), 5);
    EXPECT_EQ(FindKeyMarker(b.data(), 0, int(b.size()) - 1, 0), -1);
}

TEST(Scanner, BytesWithoutATagKeepOnlyTheLastNine) {
    CFrameBufferSink sink;
    CStreamDemux demux(sink, kHeldFrames);
    const std::vector<uint8_t> none(100, 0x41);
    int consumed = -1;
    demux.ScanChunks(none.data(), 0, 8, &consumed);
    EXPECT_EQ(consumed, 0);
    demux.ScanChunks(none.data(), 0, 100, &consumed);
    EXPECT_EQ(consumed, 91);
}

TEST(Scanner, ImpossibleSizesAreSkippedAndTheNextChunkIsFound) {
    std::vector<uint8_t> bytes;
    recwriter::AppendVideo(bytes, nullptr, 0, 1);
    bytes[8] = 0xE9; // 512001 - 24 = 511977 = 0x7CFE9: sizes add up to 512001
    bytes[9] = 0xCF;
    bytes[10] = 0x07;
    std::vector<uint8_t> huge;
    recwriter::AppendVideo(huge, nullptr, 0, 2);
    huge[11] = 0xFF; // length 0xFF000000: a negative 32-bit sum
    bytes.insert(bytes.end(), huge.begin(), huge.end());
    const size_t start = bytes.size();
    const std::vector<uint8_t> body = Body(50, 9);
    recwriter::AppendVideo(bytes, body.data(), 50, 3);
    const std::vector<Frame> frames = Feed(bytes, 10240);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].time, 3);
    EXPECT_EQ(frames[0].bytes, std::vector<uint8_t>(bytes.begin() + long(start), bytes.end()));
}

TEST(Scanner, ABlockThatDoesNotFitDropsItAndEverythingHeld) {
    CFrameBufferSink sink;
    CStreamDemux demux(sink, kHeldFrames);
    ASSERT_EQ(demux.AllocChunkBuf(), 1);
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t> big(511990 - 24, 0);
    recwriter::AppendVideo(bytes, big.data(), uint32_t(big.size()), 1);
    bytes.resize(bytes.size() + 20000, 0); // the next chunk lies beyond the refused block
    const std::vector<uint8_t> small = Body(40, 1);
    recwriter::AppendVideo(bytes, small.data(), 40, 2);
    // 1000 bytes, then blocks of 10240: 502760 held leave too little room.
    ASSERT_EQ(demux.AppendAndScan(bytes.data(), 1000), 1);
    size_t pos = 1000;
    int refused = 0;
    while (pos < bytes.size()) {
        const size_t n = std::min<size_t>(10240, bytes.size() - pos);
        refused += demux.AppendAndScan(bytes.data() + pos, int(n)) == 0;
        pos += n;
    }
    EXPECT_EQ(refused, 1);
    const std::vector<Frame> frames = TakeAll(sink);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].time, 2);
}

TEST(Scanner, WithoutABufferEveryBlockIsDropped) {
    CFrameBufferSink sink;
    CStreamDemux demux(sink, kHeldFrames);
    std::vector<uint8_t> bytes;
    recwriter::AppendVideo(bytes, nullptr, 0, 1);
    EXPECT_EQ(demux.AppendAndScan(bytes.data(), int(bytes.size())), 0);
    EXPECT_EQ(demux.AppendAndScan(bytes.data(), 0), 1);
}

TEST(Scanner, ChunksWaitForRoomInsteadOfBeingLost) {
    CFrameBufferSink sink;
    CStreamDemux demux(sink, kHeldFrames);
    ASSERT_EQ(demux.AllocChunkBuf(), 1);
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t> body = Body(60, 5);
    for (int i = 0; i < 100; ++i)
        recwriter::AppendVideo(bytes, body.data(), 60, i); // all 100 in one block
    ASSERT_LE(bytes.size(), 10240u);
    ASSERT_EQ(demux.AppendAndScan(bytes.data(), int(bytes.size())), 1);
    std::vector<int64_t> times;
    while (true) {
        const std::vector<Frame> frames = TakeAll(sink);
        for (const Frame& f : frames)
            times.push_back(f.time);
        if (!demux.IsHolding())
            break;
        EXPECT_EQ(int(frames.size()), kHeldFrames);
        ASSERT_EQ(demux.AppendAndScan(nullptr, 0), 1);
    }
    ASSERT_EQ(times.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(times[size_t(i)], i);
}
