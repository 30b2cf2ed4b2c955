#include "stream/chunk_reader.h"

#include "stream/chunk_format.h"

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
    m_nLen = 0;
    m_Walker.Restart(0);
    m_bAtEnd = false;
    m_bFailed = !m_Source.Seek(llOffset);
    return !m_bFailed;
}

bool CChunkReader::Fill() {
    uint8_t* buf = m_Buf.data();
    const int keep = m_Walker.Position();
    std::memmove(buf, buf + keep, size_t(m_nLen - keep));
    m_llBufStart += keep;
    m_nLen -= keep;
    m_Walker.Restart(0);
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
        const int from = m_Walker.Position();
        const SWalkItem item = m_Walker.Next(m_Buf.data(), m_nLen, m_bAtEnd);
        m_nUnclaimedBytes += item.nOffset - from;
        if (item.kind != WalkKind::NeedBytes) {
            m_nFalseTags += item.kind == WalkKind::FalseTag ? 1 : 0;
            *pItem = {item.kind, m_Buf.data() + item.nOffset, item.nSize,
                      m_llBufStart + item.nOffset};
            return true;
        }
        if (m_bAtEnd) {
            if (item.nOffset < m_nLen)
                m_nTruncatedBytes = m_nLen - item.nOffset;
            return false;
        }
        if (!Fill())
            return false;
    }
}

bool CChunkReader::Next(const uint8_t** ppChunk, int* pSize, int64_t* pOffset) {
    SChunkItem item;
    while (NextItem(&item)) {
        if (item.kind == WalkKind::Chunk) {
            *ppChunk = item.p;
            *pSize = item.nSize;
            *pOffset = item.llOffset;
            return true;
        }
    }
    return false;
}
