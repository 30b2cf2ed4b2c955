#pragma once

#include "engine/h264_decoder.h"
#include "engine/prev_frame_cache.h"

#include <atomic>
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
    // Stamps of its video chunks in rising order: the time of each place in
    // presentation order, whether the stamps were written in that order or
    // in decode order.
    std::vector<int64_t> stamps;
    // Stamp of its first video chunk: the key picture, which comes out first.
    int64_t llKeyStamp = 0;
    // The chunk stamps that its pictures carry through the decoder, in the
    // order they come out, as far as a decode has seen them. With stamps in
    // decode order and reordered pictures only this tells which place the
    // picture with a given stamp has.
    std::vector<int64_t> order;
    // Where its key frame is only a recovery point: a decode from the
    // group's own start has failed to place the picture wanted (it came late
    // or the stamps do not tell its place), so that every decode takes the
    // group before first.
    bool bNeedsLeadIn = false;
};

// Place in the group of the picture that carries llStamp: 0 for the key
// picture, else as far as a decode has seen the group's order; -1 unknown.
int PlaceOf(const SGroupLayout& group, int64_t llStamp);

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
    // Notes in the layout the order that the pictures come out in.
    int Decode(std::FILE* pFile, SGroupLayout& layout, int nWant, bool bBackward,
               CPrevFrameCache& cache);
    // Decodes the group from its start until the picture that carries
    // llStamp comes out, keeping as many of the pictures before it as the
    // cache holds: its place, or -1 when no picture of the group carries it.
    int DecodeTo(std::FILE* pFile, SGroupLayout& layout, int64_t llStamp, CPrevFrameCache& cache);
    // Whether the key frame of the group at nStart is only a recovery point,
    // whose pictures decode right only after the group before, except those
    // from *pnRecoveryFrames on (-1: none announced; may be null): false for
    // an IDR picture or when its chunk cannot be read.
    bool StartsAtRecoveryPoint(std::FILE* pFile, long nStart, int* pnRecoveryFrames = nullptr);
    // Frees the decoder and the buffers until they are needed again.
    void Release();
    // A decode stops early, keeping what it has, once *pStop is set (null:
    // never).
    void SetStop(const std::atomic<bool>* pStop) { m_pStop = pStop; }
    // A decode back to a place keeps as many pictures up to it as *pKeep
    // says when each comes out, which may grow while it runs, instead of as
    // many as the cache holds (null: the cache's).
    void SetWindow(const std::atomic<int>* pKeep) { m_pKeep = pKeep; }

private:
    struct SChunk {
        long nOffset;
        int nSize;
    };

    // What a decode looks for: the picture at nPlace, with as many before
    // it (bBackward) or after it as the cache holds, or, with bByStamp, the
    // one carrying llStamp and as many as fit before it.
    struct SWant {
        int nPlace;
        bool bBackward;
        bool bByStamp;
        int64_t llStamp;
    };

    // How a pass over the group places its pictures: counting them from its
    // start, counting them after the group before (its lead-in), or by
    // their stamps from the first whole one on.
    enum class EPass { Counting, LeadIn, Alone };
    // A pass that must be made again with the lead-in.
    static constexpr int kRetry = -2;

    static int WantedPlace(const SGroupLayout& layout, const SWant& want);
    int Prepare();
    int Run(std::FILE* pFile, SGroupLayout& layout, SWant want, CPrevFrameCache& cache);
    int Pass(std::FILE* pFile, SGroupLayout& layout, SWant want, EPass ePass,
             CPrevFrameCache& cache);
    int ReadChunk(std::FILE* pFile, const SChunk& chunk);
    long Walk(std::FILE* pFile, long nStart, std::vector<SChunk>* pChunks,
              std::vector<int64_t>* pStamps, int nMaxChunks = kMaxGroupFrames);

    const std::atomic<bool>* m_pStop = nullptr;
    const std::atomic<int>* m_pKeep = nullptr;
    CH264Decoder* m_pDecoder = nullptr;
    uint8_t* m_pScanBuf = nullptr;
    uint8_t* m_pChunkBuf = nullptr;
    // Chunks of the group scanned last.
    long m_nScannedStart = -1;
    std::vector<SChunk> m_Chunks;
    // The group decoded before the one scanned when that starts at a
    // recovery point.
    std::vector<SChunk> m_LeadIn;
    std::vector<int64_t> m_LeadInStamps;
    // The key chunk of a group looked at alone.
    std::vector<SChunk> m_Key;
    std::vector<int64_t> m_KeyStamp;
};
