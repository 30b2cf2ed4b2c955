#pragma once

#include "stream/chunk_visitor.h"
#include "stream_profile.h"

#include <cstdint>
#include <cstdio>

// Counts what a full pass of the playback scanner over a recording would see:
// chunks by kind and stream, key-frame markers between them, bytes that are
// neither, and the time line of each video stream.
struct CStreamCensus {
    int64_t m_nChunks = 0;
    int64_t m_nBytes = 0;
    int64_t m_llFirstTime = 0;
    int64_t m_llLastTime = 0;
    int64_t m_llFirstPos = -1; // file offset of the first chunk
};

struct CRecordingCensus : public CChunkVisitor {
    CStreamCensus m_Video[2];
    CStreamCensus m_Audio;
    int m_nAudioBodyMin = 0;
    int m_nAudioBodyMax = 0;
    int64_t m_nKeyMarkers = 0;
    int64_t m_nKeyMarkers0 = 0; // with "00dc", the ones a backward step finds
    int64_t m_nUnclaimedBytes = 0;
    int64_t m_nFalseTags = 0; // tags whose sizes are out of bounds
    int64_t m_nOversized = 0; // of them, video headers of 512001 bytes up to 2 GiB
    int64_t m_nFirstOversizedPos = -1;
    int64_t m_nNearLimit = 0; // video chunks within one read block of the limit
    int64_t m_nFirstNearLimitPos = -1;
    int64_t m_nTruncatedBytes = 0; // of a last chunk cut off by the end of the file
    int64_t m_nBackwardSteps = 0;
    int64_t m_nFirstBackwardPos = -1;
    int64_t m_nJumps = 0;
    int64_t m_nFirstJumpPos = -1;
    int m_nLargestSize = 0;
    int64_t m_nLargestPos = -1;
    int m_nLargestKind = 0;   // TAG_* flag
    CStreamProfile m_Profile; // of video stream 0

    // Reads the whole file from its start in bounded blocks; false on a read error.
    bool Scan(std::FILE* file);

    bool OnChunk(const uint8_t* pChunk, int nSize, int64_t llPos) override;
    bool OnKeyMarker(const uint8_t* pMarker, int64_t llPos) override;
    void OnFalseTag(const uint8_t* pTag, int nSkipped, int64_t llPos) override;
    void OnUnclaimed(int64_t nBytes) override { m_nUnclaimedBytes += nBytes; }
    void OnTruncated(int64_t nBytes) override { m_nTruncatedBytes = nBytes; }

private:
    bool m_bSeen[2] = {false, false};
};
