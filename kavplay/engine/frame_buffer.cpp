#include "engine/frame_buffer.h"

#include "base/alloc.h"
#include "base/debug_trace.h"
#include "base/little_endian.h"

#include <cstring>

CFrameBuffer::CFrameBuffer()
    : m_pData(nullptr), m_Nodes{}, m_pRead(&m_Nodes[0]), m_pWrite(&m_Nodes[0]), m_nSize(0),
      m_nReadOffset(0), m_nWriteOffset(0), m_nFreeBytes(0), m_iFrameCount(0), m_iCountSaveFrame(0) {
    for (int i = 0; i < kNodeCount; ++i)
        m_Nodes[i].pNext = &m_Nodes[(i + 1) % kNodeCount];
}

CFrameBuffer::~CFrameBuffer() {
    FreeBuffer(m_pData);
}

int CFrameBuffer::Alloc(int nSize) {
    CAutoLock lock(&m_csLock);
    FreeBuffer(m_pData);
    m_pData = nullptr;
    m_nSize = 0;
    ResetLocked();
    if (nSize <= 0)
        return 0;
    m_pData = AllocBuffer(size_t(nSize));
    if (!m_pData)
        return 0;
    m_nSize = nSize;
    ResetLocked();
    return 1;
}

void CFrameBuffer::Reset() {
    CAutoLock lock(&m_csLock);
    ResetLocked();
}

void CFrameBuffer::ResetLocked() {
    m_nFreeBytes = m_nSize;
    m_nReadOffset = 0;
    m_nWriteOffset = 0;
    m_pRead = &m_Nodes[0];
    m_pWrite = &m_Nodes[0];
    m_iFrameCount.store(0, std::memory_order_relaxed);
}

int CFrameBuffer::PutFrame(const uint8_t* pData, int nLen, const uint8_t* pTag, uint32_t dwTimeLow,
                           uint32_t dwTimeHigh) {
    CAutoLock lock(&m_csLock);
    if (m_iFrameCount >= kNodeCount) {
        lock.Unlock();
        DebugTrace("Frame Buffer full frame!\n");
        return 0;
    }
    if (!m_pData || nLen > m_nSize || nLen < 0) {
        lock.Unlock();
        DebugTrace("Frame Buffer no enough size!\n");
        return 0;
    }
    m_pWrite->llTimeStamp = int64_t(uint64_t(dwTimeHigh) << 32 | dwTimeLow);
    m_pWrite->dwTag = ReadLE32(pTag);
    WriteBytes(pData, nLen);
    m_pWrite->nLength = nLen;
    m_pWrite = m_pWrite->pNext;
    const int before = m_iFrameCount.fetch_add(1, std::memory_order_relaxed);
    ++m_iCountSaveFrame;
    DebugTrace("----m_iCountSaveFrame----%d\n", m_iCountSaveFrame);
    if (m_pStored && before == 0)
        m_pStored->Set();
    return 1;
}

void CFrameBuffer::WriteBytes(const uint8_t* pData, int nLen) {
    while (nLen > m_nFreeBytes) {
        m_nReadOffset = (m_nReadOffset + m_pRead->nLength) % m_nSize;
        m_nFreeBytes += m_pRead->nLength;
        m_pRead = m_pRead->pNext;
        m_iFrameCount.fetch_sub(1, std::memory_order_relaxed);
    }
    m_nFreeBytes -= nLen;
    const int room = m_nSize - m_nWriteOffset;
    if (nLen <= room) {
        if (nLen)
            std::memcpy(m_pData + m_nWriteOffset, pData, size_t(nLen));
        m_nWriteOffset += nLen;
    } else {
        if (room)
            std::memcpy(m_pData + m_nWriteOffset, pData, size_t(room));
        std::memcpy(m_pData, pData + room, size_t(nLen - room));
        m_nWriteOffset = nLen - room;
    }
}

int CFrameBuffer::GetFrame(uint8_t* pDst, int nDstSize, int* pLen, uint32_t* pTag, int64_t* pTime,
                           int64_t* pNextTime) {
    CAutoLock lock(&m_csLock);
    if (m_iFrameCount == 0) {
        *pLen = 0;
        *pTag = 0;
        return 0;
    }
    const int nLen = m_pRead->nLength;
    const bool fits = nLen <= nDstSize;
    *pLen = fits ? nLen : 0;
    *pTag = m_pRead->dwTag;
    *pTime = m_pRead->llTimeStamp;
    m_nFreeBytes += nLen;
    const int room = m_nSize - m_nReadOffset;
    if (fits) {
        const int first = nLen <= room ? nLen : room;
        if (first)
            std::memcpy(pDst, m_pData + m_nReadOffset, size_t(first));
        if (nLen > first)
            std::memcpy(pDst + first, m_pData, size_t(nLen - first));
    }
    m_nReadOffset = (m_nReadOffset + nLen) % m_nSize;
    m_pRead = m_pRead->pNext;
    m_iFrameCount.fetch_sub(1, std::memory_order_relaxed);
    *pNextTime = m_iFrameCount > 0 ? m_pRead->llTimeStamp : 0;
    return 1;
}

int CFrameBuffer::PeekTime(int64_t* pTime) {
    CAutoLock lock(&m_csLock);
    if (m_iFrameCount == 0)
        return 0;
    *pTime = m_pRead->llTimeStamp;
    return 1;
}

int CFrameBuffer::GetFrameCount() const {
    return m_iFrameCount.load(std::memory_order_relaxed);
}
