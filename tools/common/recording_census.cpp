#include "recording_census.h"

#include "base/stamp_math.h"
#include "stamp_jump.h"
#include "stream/chunk_format.h"

#include <algorithm>
#include <vector>

bool CRecordingCensus::Scan(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    CFileSource source(file);
    if (WalkChunks(source, *this) != WalkResult::Done)
        return false;
    if (!m_Profile.HasBFrames() && m_Counts.nReorderedSteps > 0) {
        const int64_t nFirst = m_Counts.nFirstReorderedPos;
        m_Counts.nFirstBackwardPos =
            m_Counts.nBackwardSteps == 0 ? nFirst : std::min(m_Counts.nFirstBackwardPos, nFirst);
        m_Counts.nBackwardSteps += m_Counts.nReorderedSteps;
        m_Counts.nReorderedSteps = 0;
        m_Counts.nFirstReorderedPos = -1;
    }
    return true;
}

bool CRecordingCensus::OnKeyMarker(const uint8_t* pMarker, int64_t) {
    ++m_Counts.nKeyMarkers;
    if (IsStream0KeyMarker(pMarker))
        ++m_Counts.nKeyMarkers0;
    return true;
}

void CRecordingCensus::OnFalseTag(const uint8_t* pTag, int nSkipped, int64_t llPos) {
    ++m_Counts.nFalseTags;
    m_Counts.nUnclaimedBytes += nSkipped;
    // A video header whose sizes are positive but over the limit is most likely
    // a real frame that the player loses, not a chance match.
    if (IsVideoTag(pTag) && VideoChunkSize(pTag) > kMaxVideoChunk && m_Counts.nOversized++ == 0)
        m_Counts.nFirstOversizedPos = llPos;
}

bool CRecordingCensus::OnChunk(const uint8_t* pChunk, int size, int64_t pos) {
    const int kind = KindOfTag(pChunk);
    if (IsVideoTag(pChunk)) {
        const int stream = VideoStreamOf(pChunk);
        SStreamCounts& video = m_Counts.video[stream];
        const int64_t time = VideoChunkTime(pChunk);
        const int nDepth = m_Profile.HasSps() ? m_Profile.Sps().nReorderDepth : 0;
        const bool bInOrder = m_Reorder[stream].Take(time, nDepth);
        if (!m_bSeen[stream]) {
            m_bSeen[stream] = true;
            video.llFirstTime = time;
            video.llFirstPos = pos;
        } else {
            const int64_t step = StampDiff(time, video.llLastTime);
            if (step < 0 && bInOrder) {
                if (m_Counts.nReorderedSteps++ == 0)
                    m_Counts.nFirstReorderedPos = pos;
            } else if (step < 0) {
                if (m_Counts.nBackwardSteps++ == 0)
                    m_Counts.nFirstBackwardPos = pos;
            } else if (step > kStampJumpLimitUs) {
                if (m_Counts.nJumps++ == 0)
                    m_Counts.nFirstJumpPos = pos;
            }
        }
        video.llLastTime = time;
        if (size > kMaxSafeVideoChunk && m_Counts.nNearLimit++ == 0)
            m_Counts.nFirstNearLimitPos = pos;
        if (stream == 0)
            m_Profile.Take(pChunk + kVideoHeaderSize, size - kVideoHeaderSize, time);
        ++video.nChunks;
        video.nBytes += size;
    } else {
        const int body = size - kAudioHeaderSize;
        m_Counts.nAudioBodyMin =
            m_Counts.audio.nChunks == 0 ? body : std::min(m_Counts.nAudioBodyMin, body);
        m_Counts.nAudioBodyMax = std::max(m_Counts.nAudioBodyMax, body);
        ++m_Counts.audio.nChunks;
        m_Counts.audio.nBytes += size;
    }
    if (size > m_Counts.nLargestSize) {
        m_Counts.nLargestSize = size;
        m_Counts.nLargestPos = pos;
        m_Counts.nLargestKind = kind;
    }
    return true;
}
