#include "chunk_walker.h"

#include "stream/chunk_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Reports the bytes of [from, to) between chunks: the key-frame markers that
// start there (and end before limit) and the rest as unclaimed. *pNext is
// where the next search starts. False when the visitor stops.
bool WalkGap(CChunkVisitor& visitor, const uint8_t* pBuf, int64_t llBufStart, int from, int to,
             int limit, int* pNext) {
    int g = from;
    while (g < to) {
        const int m = FindKeyMarker(pBuf, g, limit, 0);
        if (m < 0 || m >= to)
            break;
        if (m > g)
            visitor.OnUnclaimed(m - g);
        g = m + kKeyMarkerSize;
        *pNext = g;
        if (!visitor.OnKeyMarker(pBuf + m, llBufStart + m))
            return false;
    }
    if (g < to) {
        visitor.OnUnclaimed(to - g);
        g = to;
    }
    *pNext = g;
    return true;
}

} // namespace

WalkResult WalkChunks(CByteSource& source, CChunkVisitor& visitor) {
    // Room for the largest chunk the scanner accepts plus one block, so that a
    // chunk cut by a block boundary is always completed by the next read.
    constexpr int kBlock = 1 << 19;
    constexpr int kCapacity = kMaxVideoChunk + kBlock;
    std::vector<uint8_t> buffer(kCapacity);
    uint8_t* buf = buffer.data();
    int64_t llBufStart = 0; // offset of buf[0] from where the walk began
    int len = 0;
    int pos = 0;
    bool atEnd = false;
    while (true) {
        std::memmove(buf, buf + pos, size_t(len - pos));
        llBufStart += pos;
        len -= pos;
        pos = 0;
        const size_t want = size_t(kCapacity - len);
        const size_t got = source.Read(buf + len, want);
        len += int(got);
        if (got < want) {
            if (source.Failed())
                return WalkResult::ReadError;
            atEnd = true;
        }
        while (true) {
            const int idx = len - pos >= 8 ? FindChunkTag(buf, pos, len, nullptr) : -1;
            if (idx < 0) {
                // Keep what could still begin a marker or a tag cut by the block end.
                const int keepFrom = atEnd ? len : std::max(pos, len - (kKeyMarkerSize - 1));
                if (!WalkGap(visitor, buf, llBufStart, pos, keepFrom, len, &pos))
                    return WalkResult::Stopped;
                break;
            }
            if (!WalkGap(visitor, buf, llBufStart, pos, idx, idx, &pos))
                return WalkResult::Stopped;
            int size = 0;
            const ChunkVerdict verdict = JudgeChunk(buf + idx, len - idx, &size);
            if (verdict == ChunkVerdict::Partial) {
                if (atEnd) {
                    visitor.OnTruncated(len - idx);
                    pos = len;
                }
                break;
            }
            if (verdict == ChunkVerdict::False)
                visitor.OnFalseTag(buf + idx, size, llBufStart + idx);
            else if (!visitor.OnChunk(buf + idx, size, llBufStart + idx))
                return WalkResult::Stopped;
            pos = idx + size;
        }
        if (atEnd)
            return WalkResult::Done;
    }
}
