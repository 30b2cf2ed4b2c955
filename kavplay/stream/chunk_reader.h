#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// Reads a recording from front to back and hands out its whole chunks in file
// order, as the playback scanner finds them, counting what it had to pass
// over. One buffer, allocated at construction, serves the whole file.
class CChunkReader {
public:
    // Reads `pFile`, which stays the caller's, from its start.
    explicit CChunkReader(std::FILE* pFile);
    CChunkReader(const CChunkReader&) = delete;
    CChunkReader& operator=(const CChunkReader&) = delete;

    // The next whole chunk: *ppChunk points at its tag and stays valid until
    // the next call, *pSize is its whole size with the header, *pOffset its
    // file offset. False at the end of the file or on a read error (Failed).
    bool Next(const uint8_t** ppChunk, int* pSize, int64_t* pOffset);
    // Goes on reading at a file offset, such as that of a chunk handed out
    // before; false when the file cannot be positioned there.
    bool Seek(int64_t llOffset);

    bool Failed() const { return m_bFailed; }
    // File offset up to which the bytes were looked at.
    int64_t Position() const { return m_llBufStart + m_nPos; }
    // Tags whose sizes are out of bounds, passed over as false matches.
    int64_t FalseTags() const { return m_nFalseTags; }
    // Bytes of a last chunk that the end of the file cuts off; 0 when none.
    int64_t TruncatedBytes() const { return m_nTruncatedBytes; }

private:
    bool Fill();

    std::FILE* m_pFile;
    std::vector<uint8_t> m_Buf;
    int m_nLen = 0;
    int m_nPos = 0;
    int64_t m_llBufStart = 0; // file offset of m_Buf[0]
    bool m_bAtEnd = false;
    bool m_bFailed = false;
    int64_t m_nFalseTags = 0;
    int64_t m_nTruncatedBytes = 0;
};
