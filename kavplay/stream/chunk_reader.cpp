#include "stream/chunk_reader.h"

#include "stream/chunk_format.h"

#include <algorithm>
#include <cstring>
#include <sys/types.h>

namespace {

constexpr int kBlock = 1 << 19;
// The largest chunk the scanner accepts plus one block, so that a chunk cut
// by a block boundary is always completed by the next read.
constexpr int kCapacity = kMaxVideoChunk + kBlock;
// Bytes at the end of what was read that may begin a tag cut by the block end.
constexpr int kTagTail = 7;

} // namespace

CChunkReader::CChunkReader(std::FILE* pFile) : m_pFile(pFile), m_Buf(kCapacity) {
    Seek(0);
}

bool CChunkReader::Seek(int64_t llOffset) {
    m_llBufStart = llOffset;
    m_nLen = m_nPos = 0;
    m_bAtEnd = false;
    if (fseeko(m_pFile, off_t(llOffset), SEEK_SET) != 0) {
        m_bFailed = true;
        return false;
    }
    m_bFailed = false;
    return true;
}

bool CChunkReader::Fill() {
    uint8_t* buf = m_Buf.data();
    std::memmove(buf, buf + m_nPos, size_t(m_nLen - m_nPos));
    m_llBufStart += m_nPos;
    m_nLen -= m_nPos;
    m_nPos = 0;
    const size_t want = size_t(kCapacity - m_nLen);
    const size_t got = std::fread(buf + m_nLen, 1, want, m_pFile);
    m_nLen += int(got);
    if (got < want) {
        if (std::ferror(m_pFile)) {
            m_bFailed = true;
            return false;
        }
        m_bAtEnd = true;
    }
    return true;
}

bool CChunkReader::Next(const uint8_t** ppChunk, int* pSize, int64_t* pOffset) {
    if (m_bFailed)
        return false;
    const uint8_t* buf = m_Buf.data();
    while (true) {
        const int idx = m_nLen - m_nPos >= 8 ? FindChunkTag(buf, m_nPos, m_nLen, nullptr) : -1;
        if (idx >= 0) {
            int size = 0;
            const ChunkVerdict verdict = JudgeChunk(buf + idx, m_nLen - idx, &size);
            if (verdict == ChunkVerdict::Whole) {
                m_nPos = idx + size;
                *ppChunk = buf + idx;
                *pSize = size;
                *pOffset = m_llBufStart + idx;
                return true;
            }
            if (verdict == ChunkVerdict::False) {
                ++m_nFalseTags;
                m_nPos = idx + size;
                continue;
            }
            m_nPos = idx;
            if (m_bAtEnd) {
                m_nTruncatedBytes = m_nLen - idx;
                m_nPos = m_nLen;
                return false;
            }
        } else {
            if (m_bAtEnd) {
                m_nPos = m_nLen;
                return false;
            }
            m_nPos = std::max(m_nPos, m_nLen - kTagTail);
        }
        if (!Fill())
            return false;
    }
}
