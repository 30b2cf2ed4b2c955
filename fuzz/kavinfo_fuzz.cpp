// kavinfo's own pass over a recording on arbitrary file contents. Every byte
// of the file is accounted for exactly once: in a chunk, in a key-frame
// marker, as unclaimed, or as the cut-off last chunk.
#include "recording_census.h"
#include "stream/chunk_format.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize == 0)
        return 0;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(pData), nSize, "rb");
    if (!file)
        std::abort();
    CRecordingCensus census;
    if (!census.Scan(file))
        std::abort();
    std::fclose(file);
    const int64_t nAccounted = census.m_Video[0].m_nBytes + census.m_Video[1].m_nBytes +
                               census.m_Audio.m_nBytes + census.m_nKeyMarkers * kKeyMarkerSize +
                               census.m_nUnclaimedBytes + census.m_nTruncatedBytes;
    if (nAccounted != int64_t(nSize) || census.m_nKeyMarkers0 > census.m_nKeyMarkers ||
        census.m_nLargestSize > kMaxVideoChunk)
        std::abort();
    return 0;
}
