#include "stream/stream_demux.h"

#include "base/alloc.h"
#include "stream/chunk_format.h"
#include "stream/chunk_walker.h"

#include <cstring>

CStreamDemux::~CStreamDemux() {
    FreeBuffer(m_pChunkBuf);
}

int CStreamDemux::AllocChunkBuf() {
    FreeBuffer(m_pChunkBuf);
    m_nChunkBufLen = 0;
    m_pChunkBuf = AllocBuffer(kMaxVideoChunk);
    m_nChunkBufSize = m_pChunkBuf ? kMaxVideoChunk : 0;
    return m_pChunkBuf ? 1 : 0;
}

int CStreamDemux::AppendAndScan(const uint8_t* pBlock, int nLength) {
    if (m_nChunkBufSize - m_nChunkBufLen < nLength) {
        m_nChunkBufLen = 0;
        return 0;
    }
    if (nLength > 0) {
        std::memcpy(m_pChunkBuf + m_nChunkBufLen, pBlock, size_t(nLength));
        m_nChunkBufLen += nLength;
    }
    int consumed = 0;
    ScanChunks(m_pChunkBuf, 0, m_nChunkBufLen, &consumed);
    if (consumed >= m_nChunkBufLen) {
        m_nChunkBufLen = 0;
    } else if (consumed > 0) {
        std::memmove(m_pChunkBuf, m_pChunkBuf + consumed, size_t(m_nChunkBufLen - consumed));
        m_nChunkBufLen -= consumed;
    }
    return 1;
}

int CStreamDemux::ScanChunks(const uint8_t* pBytes, int from, int length, int* pConsumed) {
    const uint8_t* bytes = pBytes + from;
    CChunkWalker walker(MarkerSearch::None, KeptTail::LastNine);
    m_bHolding = false;
    while (true) {
        const SWalkItem item = walker.Next(bytes, length, false);
        if (item.kind == WalkKind::NeedBytes) {
            *pConsumed = from + item.nOffset;
            return 1;
        }
        if (item.kind == WalkKind::FalseTag)
            continue;
        const uint8_t* chunk = bytes + item.nOffset;
        if (IsVideoTag(chunk)) {
            // A full sink would lose the chunk, and one fuller than the feed
            // limit would be shown too fast or run the sound too far ahead:
            // the chunk waits here, with everything after it.
            if (m_Sink.WaitingFrames() >= m_nFrameLimit || m_nFramesPut == m_nAllowance) {
                m_bHolding = true;
                *pConsumed = from + item.nOffset;
                return 1;
            }
            m_Sink.PutVideo(chunk, item.nSize, VideoChunkTime(chunk));
            ++m_nFramesPut;
        } else {
            m_Sink.PutAudio(chunk, item.nSize);
        }
    }
}
