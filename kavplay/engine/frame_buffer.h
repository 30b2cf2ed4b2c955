#pragma once

#include "platform/critical_section.h"
#include "platform/event.h"

#include <atomic>
#include <cstdint>

// The record of one held frame; the 30 records form a circle.
struct FrameNode {
    uint32_t dwTag;      // first four bytes of the stored chunk, little-endian
    int nLength;         // bytes of the frame
    int64_t llTimeStamp; // microseconds
    FrameNode* pNext;
};

// Compressed frames between the reader thread (PutFrame) and the render
// thread (GetFrame): a byte ring with a circle of 30 frame records. When a
// frame does not fit the free bytes, the oldest frames are discarded.
class CFrameBuffer {
public:
    static constexpr int kNodeCount = 30;

    CFrameBuffer();
    CFrameBuffer(const CFrameBuffer&) = delete;
    CFrameBuffer& operator=(const CFrameBuffer&) = delete;
    virtual ~CFrameBuffer();

    // Replaces the byte area with one of nSize bytes, empty: 1, or 0 (no area).
    int Alloc(int nSize);
    // Drops every held frame.
    void Reset();
    // Stores one frame: 1, or 0 when 30 are held, there is no area, or the
    // length is negative or larger than the area.
    int PutFrame(const uint8_t* pData, int nLen, const uint8_t* pTag, uint32_t dwTimeLow,
                 uint32_t dwTimeHigh);
    // Takes the oldest frame into pDst, which holds nDstSize bytes: 1, or 0
    // with *pLen and *pTag 0 and the times untouched when none is held. A
    // frame longer than nDstSize is taken without its bytes (*pLen 0).
    // *pNextTime is the time stamp of the frame after it, 0 when none.
    int GetFrame(uint8_t* pDst, int nDstSize, int* pLen, uint32_t* pTag, int64_t* pTime,
                 int64_t* pNextTime);
    // The time stamp of the oldest frame held: 1, or 0 (untouched) when none is.
    int PeekTime(int64_t* pTime);
    // Frames held; read without the lock (a value one step old is fine).
    int GetFrameCount() const;
    // The event set by a frame stored into an empty buffer from now on (none:
    // nullptr); set before any frame is put. Only a taker that found nothing
    // waits for a frame: one stored behind others wakes nobody.
    void SetStoredEvent(CAutoResetEvent* pEvent) { m_pStored = pEvent; }

private:
    void ResetLocked();
    void WriteBytes(const uint8_t* pData, int nLen);

    uint8_t* m_pData;
    FrameNode m_Nodes[kNodeCount];
    FrameNode* m_pRead;
    FrameNode* m_pWrite;
    int m_nSize;
    int m_nReadOffset;
    int m_nWriteOffset;
    int m_nFreeBytes;
    CCriticalSection m_csLock;
    std::atomic<int> m_iFrameCount; // written under the lock, read without it
    int m_iCountSaveFrame;
    CAutoResetEvent* m_pStored = nullptr;
};
