// kavinfo's own pass over a recording on arbitrary file contents. Every byte
// of the file is accounted for exactly once: in a chunk, in a key-frame
// marker, as unclaimed, or as the cut-off last chunk; the video's parameter
// sets and slice headers are read from whatever the chunks hold.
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
    const SRecordingCounts& counts = census.Counts();
    const int64_t nAccounted = counts.video[0].nBytes + counts.video[1].nBytes +
                               counts.audio.nBytes + counts.nKeyMarkers * kKeyMarkerSize +
                               counts.nUnclaimedBytes + counts.nTruncatedBytes;
    if (nAccounted != int64_t(nSize) || counts.nKeyMarkers0 > counts.nKeyMarkers ||
        counts.nLargestSize > kMaxVideoChunk)
        std::abort();
    // The parameter set reader sees every frame's bytes: what it takes for a
    // picture size must be one.
    const CStreamProfile& profile = census.Profile();
    if (profile.HasSps() && (profile.Sps().nWidth <= 0 || profile.Sps().nWidth > 16384 ||
                             profile.Sps().nHeight <= 0 || profile.Sps().nHeight > 16384))
        std::abort();
    JsonObject members;
    profile.PutJson(&members);
    if (profile.FrameRate() < 0 || profile.FrameInterval() < 0 || profile.TextLines().empty() ||
        members.size() != 8)
        std::abort();
    return 0;
}
