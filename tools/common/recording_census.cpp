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
    return WalkChunks(source, *this) == WalkResult::Done;
}

bool CRecordingCensus::OnKeyMarker(const uint8_t* pMarker, int64_t) {
    ++m_nKeyMarkers;
    if (IsStream0KeyMarker(pMarker))
        ++m_nKeyMarkers0;
    return true;
}

void CRecordingCensus::OnFalseTag(const uint8_t* pTag, int nSkipped, int64_t llPos) {
    ++m_nFalseTags;
    m_nUnclaimedBytes += nSkipped;
    // A video header whose sizes are positive but over the limit is most likely
    // a real frame that the player loses, not a chance match.
    if (IsVideoTag(pTag) && VideoChunkSize(pTag) > kMaxVideoChunk && m_nOversized++ == 0)
        m_nFirstOversizedPos = llPos;
}

bool CRecordingCensus::OnChunk(const uint8_t* pChunk, int size, int64_t pos) {
    const int kind = KindOfTag(pChunk);
    if (IsVideoTag(pChunk)) {
        const int stream = VideoStreamOf(pChunk);
        CStreamCensus& video = m_Video[stream];
        const int64_t time = VideoChunkTime(pChunk);
        if (!m_bSeen[stream]) {
            m_bSeen[stream] = true;
            video.m_llFirstTime = time;
            video.m_llFirstPos = pos;
        } else {
            const int64_t step = StampDiff(time, video.m_llLastTime);
            if (step < 0) {
                if (m_nBackwardSteps++ == 0)
                    m_nFirstBackwardPos = pos;
            } else if (step > kStampJumpLimitUs) {
                if (m_nJumps++ == 0)
                    m_nFirstJumpPos = pos;
            }
        }
        video.m_llLastTime = time;
        if (size > kMaxSafeVideoChunk && m_nNearLimit++ == 0)
            m_nFirstNearLimitPos = pos;
        if (stream == 0)
            m_Profile.Take(pChunk + kVideoHeaderSize, size - kVideoHeaderSize, time);
        ++video.m_nChunks;
        video.m_nBytes += size;
    } else {
        const int body = size - kAudioHeaderSize;
        m_nAudioBodyMin = m_Audio.m_nChunks == 0 ? body : std::min(m_nAudioBodyMin, body);
        m_nAudioBodyMax = std::max(m_nAudioBodyMax, body);
        ++m_Audio.m_nChunks;
        m_Audio.m_nBytes += size;
    }
    if (size > m_nLargestSize) {
        m_nLargestSize = size;
        m_nLargestPos = pos;
        m_nLargestKind = kind;
    }
    return true;
}
