#include "stream/stamp_search.h"

namespace {

// The first video chunk at or after llFrom: its offset and stamp, or false.
bool ChunkFrom(CRecordingFile& recording, int64_t llFrom, int64_t* pOffset, int64_t* pTime) {
    recording.SeekTo(llFrom);
    return recording.FindFirstChunk(pTime, pOffset) != 0;
}

} // namespace

SStampPlace FindStampPlace(CRecordingFile& recording, int64_t llStamp) {
    SStampPlace place{recording.FirstChunkPos(), recording.Size()};
    // Every chunk from hi on is stamped after llStamp; none between lo and
    // the chunk found last at or before it.
    int64_t lo = recording.FirstChunkPos(), hi = recording.Size();
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        int64_t offset, time;
        if (ChunkFrom(recording, mid, &offset, &time) && time <= llStamp) {
            place.llAtOrBefore = offset;
            lo = offset + 1;
        } else {
            hi = mid;
        }
    }
    int64_t offset, time;
    if (ChunkFrom(recording, place.llAtOrBefore, &offset, &time) && time > llStamp)
        place.llAfter = offset; // even the first chunk is after it
    else if (ChunkFrom(recording, place.llAtOrBefore + 1, &offset, &time))
        place.llAfter = offset;
    return place;
}
