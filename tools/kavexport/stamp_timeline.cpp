#include "stamp_timeline.h"

int64_t CStampTimeline::Place(int64_t llStamp) {
    if (!m_bStarted) {
        m_bStarted = true;
        m_llLastStamp = llStamp;
        return m_llTime;
    }
    // The difference of two arbitrary stamps, wrapped rather than overflowing.
    int64_t step = int64_t(uint64_t(llStamp) - uint64_t(m_llLastStamp));
    if (step < 0 || step > kStampJumpLimitUs)
        step = kJumpStep;
    else if (step < kMinStep)
        step = kMinStep;
    m_llLastStamp = llStamp;
    m_llLastStep = step;
    m_llTime += step;
    return m_llTime;
}
