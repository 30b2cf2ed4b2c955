#include "stream/chunk_format.h"

namespace {

// Kind flag of the tag at p (8 readable bytes), or 0 when there is none.
inline int TagKind(const uint8_t* p) {
    if (!IsTagLead(p[0]))
        return 0;
    if ((p[1] == '0' || p[1] == '1') && std::memcmp(p + 2, "dcH264", 6) == 0)
        return p[1] == '0' ? TAG_VIDEO0 : TAG_VIDEO1;
    if (std::memcmp(p + 1, "3wb", 3) == 0)
        return TAG_AUDIO;
    return 0;
}

} // namespace

int FindChunkTag(const uint8_t* pBytes, int from, int end, int* pKinds) {
    // Every tag has 'd' or 'w' at offset 2: memchr-style skipping over the
    // bytes between tags keeps the scan near memory speed.
    for (int i = from; i + 8 <= end; ++i) {
        const uint8_t c = pBytes[i + 2];
        if (c != 'd' && c != 'w')
            continue;
        const int kind = TagKind(pBytes + i);
        if (kind == 0)
            continue;
        if (!pKinds)
            return i;
        if (*pKinds & kind) {
            *pKinds = kind;
            return i;
        }
    }
    return -1;
}

int FindKeyMarker(const uint8_t* pBytes, int from, int end, int needStream0) {
    static const uint8_t kLead[12] = {0, 0, 0, 1, '8', '8', 'd', 'c', 'H', '2', '6', '4'};
    for (int i = from; i + kKeyMarkerSize <= end; ++i) {
        if (pBytes[i + 3] != 1 || std::memcmp(pBytes + i, kLead, sizeof kLead) != 0)
            continue;
        if (needStream0 && !IsStream0KeyMarker(pBytes + i))
            continue;
        return i;
    }
    return -1;
}

ChunkVerdict JudgeChunk(const uint8_t* p, int avail, int* pSize) {
    int size;
    if (IsVideoTag(p)) {
        if (avail < kVideoHeaderSize)
            return ChunkVerdict::Partial;
        size = VideoChunkSize(p);
        // A sum that wraps to less than the header itself would make the
        // scanner stand still on this tag for ever.
        if (size > kMaxVideoChunk || size < kVideoHeaderSize) {
            *pSize = 12;
            return ChunkVerdict::False;
        }
    } else {
        size = AudioChunkSize(p);
        if (size > kMaxAudioChunk) {
            *pSize = kAudioHeaderSize;
            return ChunkVerdict::False;
        }
    }
    *pSize = size;
    return avail < size ? ChunkVerdict::Partial : ChunkVerdict::Whole;
}
