#include "recording_summary.h"

#include "activity_figure.h"
#include "h264_sps.h"
#include "stream/chunk_format.h"

#include <algorithm>

namespace {

// The sequence parameter set comes first in a key frame's bytes; this much
// of a chunk is read to find it, for this many chunks at most.
constexpr int kSpsReach = 4096;
constexpr int kSpsTries = 64;

} // namespace

void CRecordingSummary::OnKeyMarker(const uint8_t* pMarker, int64_t llOffset) {
    if (IsStream0KeyMarker(pMarker))
        m_Facts.keyFrames.push_back({llOffset, KeyMarkerTime(pMarker)});
}

void CRecordingSummary::OnChunk(const uint8_t* pBytes, int nAvail, int nSize, int64_t llOffset) {
    if (!IsStream0Video(pBytes))
        return;
    const int64_t llTime = VideoChunkTime(pBytes);
    if (m_Facts.nVideoChunks++ == 0) {
        m_Facts.cChannel = char(pBytes[0]);
        m_Facts.llFirstTime = llTime;
    }
    m_Facts.llLastTime = llTime;
    AddBytes(llTime, nSize);
    if (m_Facts.nWidth == 0 && m_nSizeTries < kSpsTries)
        TakePictureSize(pBytes, nAvail, nSize, llOffset);
}

void CRecordingSummary::TakePictureSize(const uint8_t* pBytes, int nAvail, int nSize,
                                        int64_t llOffset) {
    ++m_nSizeTries;
    uint8_t head[kSpsReach];
    const int nBody = std::min(nSize, kSpsReach + kVideoHeaderSize) - kVideoHeaderSize;
    const uint8_t* pBody = pBytes + kVideoHeaderSize;
    if (nAvail < kVideoHeaderSize + nBody) {
        if (m_Walk.ReadAt(llOffset + kVideoHeaderSize, head, nBody) != nBody)
            return;
        pBody = head;
    }
    SH264Sps sps;
    if (nBody > 0 && FindH264Sps(pBody, size_t(nBody), &sps)) {
        m_Facts.nWidth = sps.nWidth;
        m_Facts.nHeight = sps.nHeight;
    }
}

void CRecordingSummary::AddBytes(int64_t llTime, int nSize) {
    const int64_t llSecond = SecondOf(llTime);
    // Stamps rise in file order but for B-frames stamped in presentation
    // order, whose seconds are among the last few.
    std::vector<SSecondBytes>& seconds = m_Facts.seconds;
    const auto last = seconds.rbegin() + long(std::min<size_t>(4, seconds.size()));
    const auto rit = std::find_if(seconds.rbegin(), last,
                                  [&](const SSecondBytes& s) { return s.llSecond == llSecond; });
    if (rit != last)
        rit->llBytes += nSize;
    else
        seconds.push_back({llSecond, nSize});
}
