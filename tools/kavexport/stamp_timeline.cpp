#include "stamp_timeline.h"

#include "base/stamp_math.h"

int64_t CStampTimeline::Place(int64_t llStamp) {
    if (!m_bStarted) {
        m_bStarted = true;
        m_llLastStamp = llStamp;
        return m_llTime;
    }
    int64_t step = StampDiff(llStamp, m_llLastStamp);
    if (step < 0 || step > kStampJumpLimitUs)
        step = kJumpStep;
    else if (step < kMinStep)
        step = kMinStep;
    m_llLastStamp = llStamp;
    m_llLastStep = step;
    m_llTime += step;
    return m_llTime;
}
