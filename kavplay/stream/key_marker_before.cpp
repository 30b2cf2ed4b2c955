#include "stream/key_marker_before.h"

#include "base/alloc.h"
#include "stream/chunk_format.h"
#include "stream/h264_clean_start.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr long kBlock = 65536;
// A marker cut by a block boundary is found whole in the window of the block
// before it, which carries the first bytes of the block after.
constexpr int kCarry = kKeyMarkerSize - 1;
// Enough for the parameter sets, the SEI and the first slice header that
// come before a key frame's slice data.
constexpr int kPeekBytes = 4096;

} // namespace

long FindKeyMarkerBefore(std::FILE* pFile, long nEnd, long nReach) {
    uint8_t* buf = AllocBuffer(size_t(kBlock + kCarry));
    if (!buf)
        return -1;
    const long limit = nEnd > nReach ? nEnd - nReach : 0;
    long found = -1;
    int carried = 0;
    for (long end = nEnd; found < 0 && end > limit;) {
        const long from = end - kBlock > limit ? end - kBlock : limit;
        const int block = int(end - from);
        // The carried bytes are the first of the window searched before.
        std::memmove(buf + block, buf, size_t(carried));
        if (std::fseek(pFile, from, SEEK_SET) != 0 ||
            std::fread(buf, 1, size_t(block), pFile) != size_t(block))
            break;
        const int window = block + carried;
        for (int i = FindKeyMarker(buf, 0, window, 1); i >= 0;
             i = FindKeyMarker(buf, i + 1, window, 1))
            found = from + i;
        carried = block < kCarry ? block : kCarry;
        end = from;
    }
    FreeBuffer(buf);
    return found;
}

int CatchUpFramesAt(std::FILE* pFile, long nMarker) {
    uint8_t buf[kPeekBytes];
    if (std::fseek(pFile, nMarker + kKeyMarkerSize, SEEK_SET) != 0)
        return 0;
    const int got = int(std::fread(buf, 1, sizeof buf, pFile));
    int kinds = TAG_VIDEO0;
    const int tag = FindChunkTag(buf, 0, got, &kinds);
    if (tag < 0 || tag + kVideoHeaderSize > got)
        return 0;
    const int body = tag + kVideoHeaderSize;
    const int size = int(std::min<int64_t>(got, int64_t(tag) + VideoChunkSize(buf + tag))) - body;
    if (size <= 0 || StartsAtIdr(buf + body, size))
        return 0;
    return std::max(RecoveryFrameCount(buf + body, size), 0);
}
