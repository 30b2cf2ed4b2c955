#include "engine/prev_frame_cache.h"

#include "base/alloc.h"

#include <cstring>
#include <new>

CPrevFrameCache::~CPrevFrameCache() {
    Clear();
}

const SKeptPicture* CPrevFrameCache::Find(long nGroup, int nIndex) {
    for (SEntry& e : m_Entries) {
        if (e.picture.nGroup == nGroup && e.picture.nIndex == nIndex) {
            e.nLastUse = ++m_nUses;
            return &e.picture;
        }
    }
    return nullptr;
}

int CPrevFrameCache::Capacity(size_t nPictureBytes) const {
    if (nPictureBytes == 0 || nPictureBytes >= m_nMaxBytes)
        return 1;
    return int(m_nMaxBytes / nPictureBytes);
}

void CPrevFrameCache::Drop(size_t nEntry) {
    m_nBytesHeld -= m_Entries[nEntry].nBytes;
    FreeBuffer(m_Entries[nEntry].picture.pUyvy);
    m_Entries[nEntry] = m_Entries.back();
    m_Entries.pop_back();
}

int CPrevFrameCache::Store(long nGroup, int nIndex, int64_t llTime, const uint8_t* pUyvy,
                           int nWidth, int nHeight) {
    if (nWidth <= 0 || nHeight <= 0)
        return 0;
    const size_t bytes = size_t(nWidth) * size_t(nHeight) * 2;
    if (bytes > m_nMaxBytes)
        return 0;
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        if (m_Entries[i].picture.nGroup == nGroup && m_Entries[i].picture.nIndex == nIndex) {
            Drop(i);
            break;
        }
    }
    // The buffer of a dropped picture of the same size is taken over, so that
    // steady stepping allocates nothing.
    uint8_t* buffer = nullptr;
    while (m_nBytesHeld + bytes > m_nMaxBytes) {
        size_t oldest = 0;
        for (size_t i = 1; i < m_Entries.size(); ++i)
            if (m_Entries[i].nLastUse < m_Entries[oldest].nLastUse)
                oldest = i;
        if (!buffer && m_Entries[oldest].nBytes == bytes) {
            buffer = m_Entries[oldest].picture.pUyvy;
            m_Entries[oldest].picture.pUyvy = nullptr;
        }
        Drop(oldest);
    }
    if (!buffer)
        buffer = AllocBuffer(bytes);
    if (!buffer)
        return 0;
    SEntry entry;
    entry.picture.nGroup = nGroup;
    entry.picture.nIndex = nIndex;
    entry.picture.llTime = llTime;
    entry.picture.nWidth = nWidth;
    entry.picture.nHeight = nHeight;
    entry.picture.pUyvy = buffer;
    entry.nBytes = bytes;
    entry.nLastUse = ++m_nUses;
    try {
        m_Entries.push_back(entry);
    } catch (const std::bad_alloc&) {
        FreeBuffer(buffer);
        return 0;
    }
    std::memcpy(buffer, pUyvy, bytes);
    m_nBytesHeld += bytes;
    return 1;
}

void CPrevFrameCache::Clear() {
    for (SEntry& e : m_Entries)
        FreeBuffer(e.picture.pUyvy);
    m_Entries.clear();
    m_Entries.shrink_to_fit();
    m_nBytesHeld = 0;
}
