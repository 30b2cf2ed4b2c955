#pragma once

#include "header_walk.h"

#include <cstdint>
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

// What the catalog keeps of one recording, taken from a header walk of its
// stream-0 video: the channel, the first and last stamps, the picture size,
// the key frames and the bytes of each second. Fed in file order, from the
// start of the file or from where an earlier walk stopped.
class CRecordingSummary : public CHeaderSink {
public:
    explicit CRecordingSummary(const CHeaderWalk& walk) : m_Walk(walk) {}

    void OnChunk(const uint8_t* pBytes, int nAvail, int nSize, int64_t llOffset) override;
    void OnKeyMarker(const uint8_t* pMarker, int64_t llOffset) override;

    bool HasVideo() const { return m_nVideoChunks > 0; }
    char Channel() const { return m_cChannel; }
    int64_t FirstTime() const { return m_llFirstTime; }
    int64_t LastTime() const { return m_llLastTime; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    const std::vector<SKeyFrame>& KeyFrames() const { return m_KeyFrames; }
    // In the order the seconds first appear.
    const std::vector<SSecondBytes>& Seconds() const { return m_Seconds; }

private:
    void TakePictureSize(const uint8_t* pBytes, int nAvail, int nSize, int64_t llOffset);
    void AddBytes(int64_t llTime, int nSize);

    const CHeaderWalk& m_Walk;
    int64_t m_nVideoChunks = 0;
    char m_cChannel = 0;
    int64_t m_llFirstTime = 0;
    int64_t m_llLastTime = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nSizeTries = 0;
    std::vector<SKeyFrame> m_KeyFrames;
    std::vector<SSecondBytes> m_Seconds;
};
