#pragma once

#include "stream/byte_source.h"
#include "stream/chunk_walker.h"

#include <cstdint>
#include <vector>

// What the reader meets: a whole chunk, a key-frame marker between chunks,
// or a false tag.
struct SChunkItem {
    WalkKind kind = WalkKind::Chunk; // never NeedBytes
    const uint8_t* p = nullptr;      // valid until the next call of the reader
    int nSize = 0;
    int64_t llOffset = 0; // from where the source stood at construction
};

// Reads a recording from front to back and hands out what the playback
// scanner finds in it, in file order; every byte is handed out once or
// counted as unclaimed or as the cut-off last chunk. One buffer of the
// largest chunk plus one read block, allocated at construction, serves the
// whole source.
class CChunkReader {
public:
    // Reads `source`, which stays the caller's, from where it stands.
    explicit CChunkReader(CByteSource& source);
    CChunkReader(const CChunkReader&) = delete;
    CChunkReader& operator=(const CChunkReader&) = delete;

    // The next chunk, marker or false tag; false at the end of the source or
    // on a read error (Failed).
    bool NextItem(SChunkItem* pItem);
    // The next whole chunk: *ppChunk points at its tag and stays valid until
    // the next call, *pSize is its whole size with the header, *pOffset its
    // offset. False at the end or on a read error.
    bool Next(const uint8_t** ppChunk, int* pSize, int64_t* pOffset);
    // Goes on reading at an offset, such as that of a chunk handed out
    // before; false when the source cannot be positioned there.
    bool Seek(int64_t llOffset);

    bool Failed() const { return m_bFailed; }
    // Offset up to which the bytes were looked at.
    int64_t Position() const { return m_llBufStart + m_Walker.Position(); }
    // Tags whose sizes are out of bounds, passed over as false matches.
    int64_t FalseTags() const { return m_nFalseTags; }
    // Bytes between chunks that are neither a chunk nor a marker.
    int64_t UnclaimedBytes() const { return m_nUnclaimedBytes; }
    // Bytes of a last chunk that the end of the source cuts off; 0 when none.
    int64_t TruncatedBytes() const { return m_nTruncatedBytes; }

private:
    bool Fill();

    CByteSource& m_Source;
    std::vector<uint8_t> m_Buf;
    int m_nLen = 0;
    CChunkWalker m_Walker{MarkerSearch::Any};
    int64_t m_llBufStart = 0; // offset of m_Buf[0]
    bool m_bAtEnd = false;
    bool m_bFailed = false;
    int64_t m_nFalseTags = 0;
    int64_t m_nUnclaimedBytes = 0;
    int64_t m_nTruncatedBytes = 0;
};
