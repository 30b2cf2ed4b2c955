#include "engine/frame_clock.h"

#include "base/stamp_math.h"

int CFrameClock::GetFrameTimes(int64_t* pCur, int64_t* pNext) const {
    std::lock_guard<std::mutex> lock(m_csClock);
    *pCur = m_llFrameTime;
    *pNext = m_llNextTime;
    return m_bClockSet ? 1 : 0;
}

void CFrameClock::Update(int64_t t, int64_t tn) {
    std::lock_guard<std::mutex> lock(m_csClock);
    m_bClockSet = true;
    // Stamps are the recorder's and may lie anywhere: the arithmetic stops at
    // the 64-bit limits.
    int64_t d = StampDiff(m_llNextTime, m_llFrameTime);
    if (d < 0)
        d = kFallbackIntervalUs;
    m_llFrameTime = t;
    m_llNextTime = tn != 0 ? tn : StampAdd(t, d);
}
