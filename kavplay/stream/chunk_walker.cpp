#include "stream/chunk_walker.h"

#include "stream/chunk_format.h"

#include <algorithm>

namespace {

// A tag cut by the end of the bytes at hand begins within the last 7 bytes,
// a marker within the last 27. A marker is a marker only when no tag begins
// within it: one whose tag may be cut off after it (its 28 bytes end within
// the last 7) waits for more bytes too.
constexpr int kTagTail = 9;
constexpr int kTagCut = 7;
constexpr int kMarkerTail = kKeyMarkerSize - 1 + kTagCut;

} // namespace

int CChunkWalker::Tail(int nLen, bool bFinal) const {
    if (bFinal)
        return nLen;
    if (m_Tail == KeptTail::FromPosition)
        return std::max(m_nPos, nLen - kMarkerTail);
    // The playback scanner keeps the last 9 bytes of what it searched, even
    // when the last chunk ended 8 bytes before the end.
    return nLen - m_nPos < 8 ? m_nPos : std::max(0, nLen - kTagTail);
}

SWalkItem CChunkWalker::Next(const uint8_t* pBytes, int nLen, bool bFinal) {
    const int tag = FindChunkTag(pBytes, m_nPos, nLen, nullptr);
    if (m_Markers != MarkerSearch::None) {
        const int end = tag >= 0 ? tag : bFinal ? nLen : std::max(m_nPos, nLen - kTagCut);
        const int marker =
            FindKeyMarker(pBytes, m_nPos, end, m_Markers == MarkerSearch::Stream0 ? 1 : 0);
        if (marker >= 0) {
            m_nPos = marker + kKeyMarkerSize;
            return {WalkKind::KeyMarker, marker, kKeyMarkerSize};
        }
    }
    int size = 0;
    const ChunkVerdict verdict =
        tag < 0 ? ChunkVerdict::Partial : JudgeChunk(pBytes + tag, nLen - tag, &size);
    if (verdict == ChunkVerdict::Partial) {
        const int keep = tag >= 0 ? tag : Tail(nLen, bFinal);
        m_nPos = bFinal ? nLen : keep;
        return {WalkKind::NeedBytes, keep, 0};
    }
    m_nPos = tag + size;
    return {verdict == ChunkVerdict::Whole ? WalkKind::Chunk : WalkKind::FalseTag, tag, size};
}
