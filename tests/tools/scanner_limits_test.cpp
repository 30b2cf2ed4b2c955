// The scanner's limits on chunk sizes, shared with kavinfo: a header whose
// sizes are out of bounds is passed over and the chunk after it still found.
#include "frame_buffer_sink.h"
#include "recording_writer.h"
#include "stream/stream_demux.h"

#include <gtest/gtest.h>

namespace {

class ScannerLimits : public testing::TestWithParam<uint32_t> {};

TEST_P(ScannerLimits, FalseHeaderIsSkippedAndTheNextChunkFound) {
    std::vector<uint8_t> bytes;
    recwriter::AppendVideo(bytes, nullptr, 0, 0);
    for (int i = 0; i < 4; ++i)
        bytes[8 + i] = uint8_t(GetParam() >> (8 * i));
    const std::vector<uint8_t> body(100, 0x55);
    recwriter::AppendVideo(bytes, body.data(), 100, 40000);

    CFrameBufferSink sink;
    CStreamDemux demux(sink, CFrameBuffer::kNodeCount);
    ASSERT_EQ(demux.AllocChunkBuf(), 1);
    EXPECT_EQ(demux.AppendAndScan(bytes.data(), int(bytes.size())), 1);
    EXPECT_EQ(sink.WaitingFrames(), 1);
}

// Lengths whose sum with the header is 0 and 23 (wrapped), negative, and one
// byte over the 512000-byte limit.
INSTANTIATE_TEST_SUITE_P(Tools, ScannerLimits,
                         testing::Values(0xFFFFFFE8u, 0xFFFFFFFFu, 0x80000000u, 512001u - 24u));

} // namespace
