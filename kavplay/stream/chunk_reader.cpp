#include "stream/chunk_reader.h"

#include "stream/chunk_format.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBlock = 1 << 19;
// The largest chunk the scanner accepts plus one block, so that a chunk cut
// by a block boundary is always completed by the next read.
constexpr int kCapacity = kMaxVideoChunk + kBlock;

} // namespace

CChunkReader::CChunkReader(CByteSource& source) : m_Source(source), m_Buf(kCapacity) {}

bool CChunkReader::Seek(int64_t llOffset) {
    m_llBufStart = llOffset;
    m_nLen = m_nPos = 0;
    m_bAtEnd = false;
    m_bFailed = !m_Source.Seek(llOffset);
    return !m_bFailed;
}

bool CChunkReader::Fill() {
    uint8_t* buf = m_Buf.data();
    std::memmove(buf, buf + m_nPos, size_t(m_nLen - m_nPos));
    m_llBufStart += m_nPos;
    m_nLen -= m_nPos;
    m_nPos = 0;
    const size_t want = size_t(kCapacity - m_nLen);
    const size_t got = m_Source.Read(buf + m_nLen, want);
    m_nLen += int(got);
    if (got < want) {
        if (m_Source.Failed()) {
            m_bFailed = true;
            return false;
        }
        m_bAtEnd = true;
    }
    return true;
}

bool CChunkReader::NextItem(SChunkItem* pItem) {
    if (m_bFailed)
        return false;
    while (true) {
        const uint8_t* buf = m_Buf.data();
        const int idx = m_nLen - m_nPos >= 8 ? FindChunkTag(buf, m_nPos, m_nLen, nullptr) : -1;
        // The bytes before the next tag; without one, those that can no longer
        // begin a marker or a tag cut by the end of what was read.
        const int gapEnd = idx >= 0   ? idx
                           : m_bAtEnd ? m_nLen
                                      : std::max(m_nPos, m_nLen - (kKeyMarkerSize - 1));
        if (m_nPos < gapEnd) {
            const int marker = FindKeyMarker(buf, m_nPos, idx >= 0 ? idx : m_nLen, 0);
            if (marker >= 0 && marker < gapEnd) {
                m_nUnclaimedBytes += marker - m_nPos;
                m_nPos = marker + kKeyMarkerSize;
                *pItem = {ChunkItemKind::KeyMarker, buf + marker, kKeyMarkerSize,
                          m_llBufStart + marker};
                return true;
            }
            m_nUnclaimedBytes += gapEnd - m_nPos;
            m_nPos = gapEnd;
        }
        if (idx >= 0) {
            int size = 0;
            const ChunkVerdict verdict = JudgeChunk(buf + idx, m_nLen - idx, &size);
            if (verdict != ChunkVerdict::Partial) {
                const bool whole = verdict == ChunkVerdict::Whole;
                m_nFalseTags += whole ? 0 : 1;
                m_nPos = idx + size;
                *pItem = {whole ? ChunkItemKind::Chunk : ChunkItemKind::FalseTag, buf + idx, size,
                          m_llBufStart + idx};
                return true;
            }
            if (m_bAtEnd) {
                m_nTruncatedBytes = m_nLen - idx;
                m_nPos = m_nLen;
                return false;
            }
        } else if (m_bAtEnd) {
            return false;
        }
        if (!Fill())
            return false;
    }
}

bool CChunkReader::Next(const uint8_t** ppChunk, int* pSize, int64_t* pOffset) {
    SChunkItem item;
    while (NextItem(&item)) {
        if (item.kind == ChunkItemKind::Chunk) {
            *ppChunk = item.p;
            *pSize = item.nSize;
            *pOffset = item.llOffset;
            return true;
        }
    }
    return false;
}
