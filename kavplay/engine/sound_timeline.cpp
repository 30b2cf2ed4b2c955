#include "engine/sound_timeline.h"

#include "base/stamp_math.h"

void CSoundTimeline::NoteVideo(int64_t llTime) {
    m_bVideo = true;
    m_llVideo = llTime;
    if (!m_bRunOpen)
        return;
    m_bRunOpen = false;
    const int64_t later = StampDiff(StampDiff(llTime, m_llRunLength), m_llRunStamp);
    if (later > 0) {
        m_llNextStamp = StampAdd(m_llNextStamp, later);
        m_bMoved = true;
    }
}

bool CSoundTimeline::Next(int64_t llLengthUs, SChunkTime* pTime) {
    if (!m_bVideo)
        return false;
    const int64_t behind = StampDiff(m_llVideo, m_llNextStamp);
    const bool restart = !m_bStamped || behind > kSlackUs || behind < -kMaxAheadUs;
    const int64_t stamp = restart ? m_llVideo : m_llNextStamp;
    m_bStamped = true;
    m_llNextStamp = StampAdd(stamp, llLengthUs);
    if (restart) {
        m_bRunOpen = true;
        m_llRunStamp = stamp;
        m_llRunLength = 0;
    }
    if (m_bRunOpen)
        m_llRunLength = StampAdd(m_llRunLength, llLengthUs);
    *pTime = {stamp, restart || m_bMoved};
    m_bMoved = false;
    return true;
}

void CSoundTimeline::Restart() {
    m_bStamped = false;
    m_bRunOpen = false;
    m_bMoved = false;
}
