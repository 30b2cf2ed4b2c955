// The chunk scanner and the frame buffer behind it on arbitrary bytes, cut
// into blocks of arbitrary sizes up to the reader's 10240. The first four
// bytes seed the block sizes and how many frames are taken between blocks;
// the fifth, from 0xC0 on, feeds the rest over again up to 64 times, so that
// small inputs also make streams long enough to fill the assembly buffer.
#include "fuzz_input.h"
#include "stream/chunk_format.h"
#include "stream/stream_demux.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kReadBlock = 10240;
// Enough to overflow the assembly buffer from any state.
constexpr size_t kMaxStream = CStreamDemux::kChunkBufSize + 2 * kReadBlock;

CStreamDemux* g_pDemux;
uint8_t* g_pTake;

// Takes up to nMax frames and checks that each comes out as the scanner put
// it in: a whole video chunk whose header gives its length and time stamp.
void TakeFrames(int nMax) {
    CFrameBuffer& buffer = g_pDemux->m_Engine.m_FrameBuffer;
    for (int i = 0; i < nMax; ++i) {
        int nLen = 0;
        uint32_t dwTag = 0;
        int64_t llTime = 0;
        int64_t llNext = 0;
        if (!buffer.GetFrame(g_pTake, CPlayEngine::kFrameDataSize, &nLen, &dwTag, &llTime, &llNext))
            return;
        if (nLen < kVideoHeaderSize || nLen > CStreamDemux::kChunkBufSize ||
            VideoChunkSize(g_pTake) != nLen || ReadLE32(g_pTake) != dwTag ||
            ReadLE64(g_pTake + kVideoTimeOffset) != llTime || g_pTake[3] != 'c')
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_pDemux = new CStreamDemux;
    if (!g_pDemux->AllocChunkBuf() || !g_pDemux->m_Engine.AllocBuffers())
        std::abort();
    g_pTake = new uint8_t[CPlayEngine::kFrameDataSize];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize < 6)
        return 0;
    kavfuzz::CBlockSizes sizes(kavfuzz::ReadPrefix32(pData), kReadBlock);
    const size_t nRounds = pData[4] < 0xC0 ? 1 : 1 + pData[4] % 64;
    pData += 5;
    nSize -= 5;
    const size_t nStream = std::min(nSize * nRounds, std::max(nSize, kMaxStream));
    g_pDemux->ResetChunkBuf();
    g_pDemux->m_Engine.m_FrameBuffer.Reset();
    size_t nPos = 0;
    while (nPos < nStream) {
        const size_t nBlock = std::min(size_t(sizes.Next()), nStream - nPos);
        // The reader hands over its own copy of each block.
        uint8_t block[kReadBlock];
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
    if (g_pDemux->m_Engine.m_FrameBuffer.GetFrameCount() != 0)
        std::abort();
    return 0;
}
