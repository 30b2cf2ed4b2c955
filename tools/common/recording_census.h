#pragma once

#include "stamp_reorder.h"
#include "stream/chunk_visitor.h"
#include "stream_profile.h"

#include <cstdint>
#include <cstdio>

// What one video stream, or the sound, has in a recording.
struct SStreamCounts {
    int64_t nChunks = 0;
    int64_t nBytes = 0;
    int64_t llFirstTime = 0;
    int64_t llLastTime = 0;
    int64_t llFirstPos = -1; // file offset of the first chunk
};

// What a full pass of the playback scanner over a recording sees: chunks by
// kind and stream, key-frame markers between them, bytes that are neither,
// and the time line of each video stream.
struct SRecordingCounts {
    SStreamCounts video[2];
    SStreamCounts audio;
    int nAudioBodyMin = 0;
    int nAudioBodyMax = 0;
    int64_t nKeyMarkers = 0;
    int64_t nKeyMarkers0 = 0; // with "00dc", the ones a backward step finds
    int64_t nUnclaimedBytes = 0;
    int64_t nFalseTags = 0; // tags whose sizes are out of bounds
    int64_t nOversized = 0; // of them, video headers of 512001 bytes up to 2 GiB
    int64_t nFirstOversizedPos = -1;
    int64_t nNearLimit = 0; // video chunks within one read block of the limit
    int64_t nFirstNearLimitPos = -1;
    int64_t nTruncatedBytes = 0; // of a last chunk cut off by the end of the file
    int64_t nBackwardSteps = 0;
    int64_t nFirstBackwardPos = -1;
    // Steps back that are B-frames' presentation times (a stream with B-frames
    // whose stamps a reorder buffer puts in order): no damage.
    int64_t nReorderedSteps = 0;
    int64_t nFirstReorderedPos = -1;
    int64_t nJumps = 0;
    int64_t nFirstJumpPos = -1;
    int nLargestSize = 0;
    int64_t nLargestPos = -1;
    int nLargestKind = 0; // TAG_* flag
};

// Takes the census of a recording: its counts and the profile of its video
// stream 0.
class CRecordingCensus : public CChunkVisitor {
public:
    // Reads the whole file from its start in bounded blocks; false on a read
    // error. Steps back in a stream without B-frames count as backward.
    bool Scan(std::FILE* file);

    const SRecordingCounts& Counts() const { return m_Counts; }
    const CStreamProfile& Profile() const { return m_Profile; }

    bool OnChunk(const uint8_t* pChunk, int nSize, int64_t llPos) override;
    bool OnKeyMarker(const uint8_t* pMarker, int64_t llPos) override;
    void OnFalseTag(const uint8_t* pTag, int nSkipped, int64_t llPos) override;
    void OnUnclaimed(int64_t nBytes) override { m_Counts.nUnclaimedBytes += nBytes; }
    void OnTruncated(int64_t nBytes) override { m_Counts.nTruncatedBytes = nBytes; }

private:
    SRecordingCounts m_Counts;
    CStreamProfile m_Profile;
    bool m_bSeen[2] = {false, false};
    CStampReorder m_Reorder[2];
};
