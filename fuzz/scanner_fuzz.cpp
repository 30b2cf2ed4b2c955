// The chunk scanner and the frame buffer behind it on arbitrary bytes, cut
// into blocks of arbitrary sizes up to the reader's block size. The first four
// bytes seed the block sizes and how many frames are taken between blocks;
// the fifth, from 0xC0 on, feeds the rest over again up to 64 times, so that
// small inputs also make streams long enough to fill the assembly buffer.
#include "frame_buffer_sink.h"
#include "fuzz_input.h"
#include "stream/chunk_format.h"
#include "stream/stream_demux.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Enough to overflow the assembly buffer from any state.
constexpr size_t kMaxStream = kMaxVideoChunk + 2 * kReadBlockSize;
// The frames the engine lets wait before the scanner holds chunks back.
constexpr int kHeldFrames = 20;

CFrameBufferSink* g_pSink;
CStreamDemux* g_pDemux;
uint8_t* g_pTake;

// Takes up to nMax frames and checks that each comes out as the scanner put
// it in: a whole video chunk whose header gives its length and time stamp.
void TakeFrames(int nMax) {
    CFrameBuffer& buffer = g_pSink->Frames();
    for (int i = 0; i < nMax; ++i) {
        int nLen = 0;
        uint32_t dwTag = 0;
        int64_t llTime = 0;
        int64_t llNext = 0;
        if (!buffer.GetFrame(g_pTake, kMaxVideoChunk, &nLen, &dwTag, &llTime, &llNext))
            return;
        if (nLen < kVideoHeaderSize || nLen > kMaxVideoChunk || VideoChunkSize(g_pTake) != nLen ||
            ReadLE32(g_pTake) != dwTag || VideoChunkTime(g_pTake) != llTime || !IsVideoTag(g_pTake))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_pSink = new CFrameBufferSink;
    g_pDemux = new CStreamDemux(*g_pSink, kHeldFrames);
    if (!g_pDemux->AllocChunkBuf())
        std::abort();
    g_pTake = new uint8_t[kMaxVideoChunk];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize < 6)
        return 0;
    kavfuzz::CBlockSizes sizes(kavfuzz::ReadPrefix32(pData), kReadBlockSize);
    const size_t nRounds = pData[4] < 0xC0 ? 1 : 1 + pData[4] % 64;
    pData += 5;
    nSize -= 5;
    const size_t nStream = std::min(nSize * nRounds, std::max(nSize, kMaxStream));
    g_pDemux->ResetChunkBuf();
    g_pSink->Frames().Reset();
    size_t nPos = 0;
    while (nPos < nStream) {
        const size_t nBlock = std::min(size_t(sizes.Next()), nStream - nPos);
        // The reader hands over its own copy of each block.
        uint8_t block[kReadBlockSize];
        for (size_t nDone = 0; nDone < nBlock;) {
            const size_t nFrom = (nPos + nDone) % nSize;
            const size_t nPart = std::min(nBlock - nDone, nSize - nFrom);
            std::memcpy(block + nDone, pData + nFrom, nPart);
            nDone += nPart;
        }
        g_pDemux->AppendAndScan(block, int(nBlock));
        nPos += nBlock;
        TakeFrames(int(sizes.Bits() % 40));
    }
    TakeFrames(CFrameBuffer::kNodeCount);
    if (g_pSink->WaitingFrames() != 0)
        std::abort();
    return 0;
}
