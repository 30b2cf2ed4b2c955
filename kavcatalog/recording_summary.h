#pragma once

#include "header_walk.h"

#include <cstdint>
#include <utility>
#include <vector>

struct SKeyFrame {
    int64_t llOffset; // of the key-frame marker
    int64_t llTime;
};

// Bytes of video stamped within one wall-clock second.
struct SSecondBytes {
    int64_t llSecond; // stamp / 1 s, rounded down
    int64_t llBytes;
};

// What the catalog keeps of one recording's stream-0 video.
struct SRecordingFacts {
    int64_t nVideoChunks = 0;
    char cChannel = 0; // the first character of its tags
    int64_t llFirstTime = 0;
    int64_t llLastTime = 0;
    int nWidth = 0; // of its first sequence parameter set
    int nHeight = 0;
    std::vector<SKeyFrame> keyFrames;
    std::vector<SSecondBytes> seconds; // in the order the seconds first appear
};

// Takes the facts of a recording from a header walk, fed in file order from
// the start of the file or from where an earlier walk stopped.
class CRecordingSummary : public CHeaderSink {
public:
    explicit CRecordingSummary(const CHeaderWalk& walk) : m_Walk(walk) {}

    void OnChunk(const uint8_t* pBytes, int nAvail, int nSize, int64_t llOffset) override;
    void OnKeyMarker(const uint8_t* pMarker, int64_t llOffset) override;

    const SRecordingFacts& Facts() const { return m_Facts; }
    SRecordingFacts TakeFacts() { return std::move(m_Facts); }

private:
    void TakePictureSize(const uint8_t* pBytes, int nAvail, int nSize, int64_t llOffset);
    void AddBytes(int64_t llTime, int nSize);

    const CHeaderWalk& m_Walk;
    SRecordingFacts m_Facts;
    int m_nSizeTries = 0;
};
