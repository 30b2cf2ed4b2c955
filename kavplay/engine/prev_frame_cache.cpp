#include "engine/prev_frame_cache.h"

#include "base/alloc.h"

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

int CPrevFrameCache::Store(long nGroup, int nIndex, int64_t llTime, const SPlanarPicture& picture) {
    const int nWidth = picture.nWidth, nHeight = picture.nHeight;
    if (nWidth <= 0 || nHeight <= 0 || !picture.pY || !picture.pU || !picture.pV)
        return 0;
    const size_t bytes = KeptPictureBytes(nWidth, nHeight);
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
            buffer = m_Entries[oldest].picture.pPlanes;
            m_Entries[oldest].picture.pPlanes = nullptr;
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

void CPrevFrameCache::Clear() {
    for (SEntry& e : m_Entries)
        FreeBuffer(e.picture.pPlanes);
    m_Entries.clear();
    m_Entries.shrink_to_fit();
    m_nBytesHeld = 0;
}
