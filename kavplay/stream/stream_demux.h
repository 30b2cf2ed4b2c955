#pragma once

#include "engine/chunk_sink.h"

#include <cstdint>

// Turns the blocks read during playback into whole chunks and hands them to
// its sink: video chunks as frames, audio chunks as sound. Between calls the
// assembly buffer holds only an incomplete chunk or the last 9 bytes, which
// may begin a tag cut by the block boundary.
class CStreamDemux {
public:
    static constexpr int kNoAllowance = -1;

    // Hands chunks to `sink`, which outlives the demuxer; video chunks wait
    // while the sink holds nFrameLimit frames or more (see SetFeedLimit).
    CStreamDemux(IChunkSink& sink, int nFrameLimit) : m_Sink(sink), m_nFrameLimit(nFrameLimit) {}
    CStreamDemux(const CStreamDemux&) = delete;
    CStreamDemux& operator=(const CStreamDemux&) = delete;
    virtual ~CStreamDemux();

    // Allocates the empty assembly buffer: 1, or 0 (every block is then dropped).
    int AllocChunkBuf();
    // Appends a block and dispatches every complete chunk: 1, or 0 when the
    // block did not fit, in which case it and everything held are dropped.
    int AppendAndScan(const uint8_t* pBlock, int nLength);
    // Dispatches the complete chunks of bytes[from, from + length); *pConsumed
    // is where the unconsumed rest begins. Returns 1.
    int ScanChunks(const uint8_t* pBytes, int from, int length, int* pConsumed);
    void ResetChunkBuf() {
        m_nChunkBufLen = 0;
        m_bHolding = false;
    }
    // Whole chunks wait in the assembly buffer for room in the sink: scan
    // them again (AppendAndScan with no block) before reading more.
    bool IsHolding() const { return m_bHolding; }
    // Video chunks wait here, with everything after them, while the sink
    // holds nFrames or more, and once nAllowance video chunks have been put
    // since this call (kNoAllowance: no such limit).
    void SetFeedLimit(int nFrames, int nAllowance) {
        m_nFrameLimit = nFrames;
        m_nAllowance = nAllowance;
        m_nFramesPut = 0;
    }
    // Video chunks put since SetFeedLimit.
    int FramesPut() const { return m_nFramesPut; }
    // Bytes held: an incomplete chunk, or chunks waiting.
    int HeldBytes() const { return m_nChunkBufLen; }
    // Room left for the next block.
    int FreeBytes() const { return m_nChunkBufSize - m_nChunkBufLen; }

private:
    IChunkSink& m_Sink;
    uint8_t* m_pChunkBuf = nullptr;
    int m_nChunkBufSize = 0;
    int m_nChunkBufLen = 0;
    bool m_bHolding = false;
    int m_nFrameLimit;
    int m_nAllowance = kNoAllowance;
    int m_nFramesPut = 0;
};
