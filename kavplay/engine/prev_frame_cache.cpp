#include "engine/prev_frame_cache.h"

#include "base/alloc.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

int LumaPitch(int nWidth) {
    return (nWidth + 1) / 2 * 2;
}

size_t LumaBytes(int nWidth, int nHeight) {
    return size_t(LumaPitch(nWidth)) * size_t(nHeight);
}

size_t ChromaBytes(int nWidth, int nHeight) {
    return size_t(LumaPitch(nWidth) / 2) * size_t((nHeight + 1) / 2);
}

void CopyRows(uint8_t* pOut, int nOutPitch, const uint8_t* pIn, int nInPitch, int nRowBytes,
              int nRows) {
    for (int r = 0; r < nRows; ++r)
        std::memcpy(pOut + size_t(r) * size_t(nOutPitch), pIn + size_t(r) * size_t(nInPitch),
                    size_t(nRowBytes));
}

} // namespace

size_t KeptPictureBytes(int nWidth, int nHeight) {
    return LumaBytes(nWidth, nHeight) + 2 * ChromaBytes(nWidth, nHeight);
}

SPlanarPicture SKeptPicture::Planes() const {
    SPlanarPicture planes;
    planes.pY = pPlanes;
    planes.pU = pPlanes + LumaBytes(nWidth, nHeight);
    planes.pV = planes.pU + ChromaBytes(nWidth, nHeight);
    planes.nWidth = nWidth;
    planes.nHeight = nHeight;
    planes.nLumaPitch = LumaPitch(nWidth);
    planes.nChromaPitch = LumaPitch(nWidth) / 2;
    return planes;
}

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

bool CPrevFrameCache::Holds(long nGroup, int nIndex) const {
    for (const SEntry& e : m_Entries)
        if (e.picture.nGroup == nGroup && e.picture.nIndex == nIndex)
            return true;
    return false;
}

int CPrevFrameCache::Capacity(int nWidth, int nHeight) const {
    const size_t nPictureBytes = nWidth > 0 && nHeight > 0 ? KeptPictureBytes(nWidth, nHeight) : 0;
    if (nPictureBytes == 0 || nPictureBytes >= m_nMaxBytes)
        return 1;
    return int(m_nMaxBytes / nPictureBytes);
}

void CPrevFrameCache::Drop(size_t nEntry) {
    m_nBytesHeld -= m_Entries[nEntry].nBytes;
    FreeBuffer(m_Entries[nEntry].picture.pPlanes);
    m_Entries[nEntry] = m_Entries.back();
    m_Entries.pop_back();
}

// Drops the picture kept for the place and the pictures used least recently
// until nBytes more fit; returns the buffer of one dropped of that size (or
// null), so that steady stepping allocates nothing.
uint8_t* CPrevFrameCache::MakeRoom(long nGroup, int nIndex, size_t nBytes) {
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        if (m_Entries[i].picture.nGroup == nGroup && m_Entries[i].picture.nIndex == nIndex) {
            Drop(i);
            break;
        }
    }
    uint8_t* buffer = nullptr;
    while (m_nBytesHeld + nBytes > m_nMaxBytes) {
        size_t oldest = 0;
        for (size_t i = 1; i < m_Entries.size(); ++i)
            if (m_Entries[i].nLastUse < m_Entries[oldest].nLastUse)
                oldest = i;
        if (!buffer && m_Entries[oldest].nBytes == nBytes) {
            buffer = m_Entries[oldest].picture.pPlanes;
            m_Entries[oldest].picture.pPlanes = nullptr;
        }
        Drop(oldest);
    }
    return buffer;
}

void CPrevFrameCache::MoveInto(CPrevFrameCache& to) {
    // The one used longest ago first, so that they keep their order of use.
    std::sort(m_Entries.begin(), m_Entries.end(),
              [](const SEntry& a, const SEntry& b) { return a.nLastUse < b.nLastUse; });
    for (SEntry& e : m_Entries) {
        if (e.nBytes > to.m_nMaxBytes) {
            FreeBuffer(e.picture.pPlanes);
            continue;
        }
        FreeBuffer(to.MakeRoom(e.picture.nGroup, e.picture.nIndex, e.nBytes));
        e.nLastUse = ++to.m_nUses;
        try {
            to.m_Entries.push_back(e);
            to.m_nBytesHeld += e.nBytes;
        } catch (const std::bad_alloc&) {
            FreeBuffer(e.picture.pPlanes);
        }
    }
    m_Entries.clear();
    m_nBytesHeld = 0;
}

int CPrevFrameCache::Store(long nGroup, int nIndex, int64_t llTime, const SPlanarPicture& picture) {
    const int nWidth = picture.nWidth, nHeight = picture.nHeight;
    if (nWidth <= 0 || nHeight <= 0 || !picture.pY || !picture.pU || !picture.pV)
        return 0;
    const size_t bytes = KeptPictureBytes(nWidth, nHeight);
    if (bytes > m_nMaxBytes)
        return 0;
    uint8_t* buffer = MakeRoom(nGroup, nIndex, bytes);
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
    entry.picture.pPlanes = buffer;
    entry.nBytes = bytes;
    entry.nLastUse = ++m_nUses;
    try {
        m_Entries.push_back(entry);
    } catch (const std::bad_alloc&) {
        FreeBuffer(buffer);
        return 0;
    }
    const int pitch = LumaPitch(nWidth), chromaRows = (nHeight + 1) / 2;
    uint8_t* u = buffer + LumaBytes(nWidth, nHeight);
    uint8_t* v = u + ChromaBytes(nWidth, nHeight);
    CopyRows(buffer, pitch, picture.pY, picture.nLumaPitch, nWidth, nHeight);
    CopyRows(u, pitch / 2, picture.pU, picture.nChromaPitch, (nWidth + 1) / 2, chromaRows);
    CopyRows(v, pitch / 2, picture.pV, picture.nChromaPitch, (nWidth + 1) / 2, chromaRows);
    m_nBytesHeld += bytes;
    return 1;
}

void CPrevFrameCache::SetMaxBytes(size_t nMaxBytes) {
    m_nMaxBytes = nMaxBytes;
    FreeBuffer(MakeRoom(-1, -1, 0));
}

void CPrevFrameCache::Clear() {
    for (SEntry& e : m_Entries)
        FreeBuffer(e.picture.pPlanes);
    m_Entries.clear();
    m_Entries.shrink_to_fit();
    m_nBytesHeld = 0;
}
