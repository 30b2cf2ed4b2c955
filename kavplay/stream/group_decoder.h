#pragma once

#include "engine/h264_decoder.h"
#include "engine/prev_frame_cache.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// Reads and decodes one key-frame group of a recording on its own decoder,
// apart from the render thread's, for exact frame steps. A group runs from
// its key-frame marker (or the first video chunk) to the next stream-0 key
// marker after its first video chunk, or to the end of the file. Used on the
// caller's thread only, under the player's lock; the file position is left
// anywhere.

// Where a group lies and the stamps of its pictures.
struct SGroupLayout {
    long nStart = -1; // where its reading starts
    long nEnd = -1;   // where the next group starts, or the file's end
    // Stamps of its video chunks in rising order: the stamp of the picture
    // at each place in presentation order (the decoder hands pictures out in
    // that order, whether the stamps were written in it or in decode order).
    std::vector<int64_t> stamps;
};

class CGroupDecoder {
public:
    // Video chunks of a group looked at at most; a longer run without a key
    // marker ends a group there.
    static constexpr int kMaxGroupFrames = 3000;

    CGroupDecoder() = default;
    CGroupDecoder(const CGroupDecoder&) = delete;
    CGroupDecoder& operator=(const CGroupDecoder&) = delete;
    virtual ~CGroupDecoder();

    // Finds the chunks of the group that starts at nStart: 1 with its layout,
    // or 0 when it holds no video chunk or memory runs out.
    int Scan(std::FILE* pFile, long nStart, SGroupLayout* pLayout);
    // Decodes the group from its start until the picture at nWant has come
    // out, and keeps in the cache as many pictures as it holds ending with
    // nWant (bBackward) or starting with it: 1 when nWant is kept, else 0.
    int Decode(std::FILE* pFile, const SGroupLayout& layout, int nWant, bool bBackward,
               CPrevFrameCache& cache);
    // Frees the decoder and the buffers until they are needed again.
    void Release();

private:
    struct SChunk {
        long nOffset;
        int nSize;
    };

    int Prepare();
    int ReadChunk(std::FILE* pFile, const SChunk& chunk);

    CH264Decoder* m_pDecoder = nullptr;
    uint8_t* m_pScanBuf = nullptr;
    uint8_t* m_pChunkBuf = nullptr;
    // Chunks of the group scanned last.
    long m_nScannedStart = -1;
    std::vector<SChunk> m_Chunks;
};
