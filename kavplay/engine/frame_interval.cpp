#include "engine/frame_interval.h"

#include "base/stamp_math.h"

#include <algorithm>

void CFrameInterval::Add(int64_t llTime) {
    m_aStamps[m_nNext] = llTime;
    m_nNext = (m_nNext + 1) % kWindow;
    if (m_nCount < kWindow)
        ++m_nCount;
}

bool CFrameInterval::Reordered() const {
    // Two steps back within the window: one alone is a jump (a seek, a
    // recording restarted), a reordered stream steps back every few frames.
    const int first = (m_nNext - m_nCount + kWindow) % kWindow;
    int back = 0;
    for (int i = 1; i < m_nCount; ++i) {
        const int64_t earlier = m_aStamps[(first + i - 1) % kWindow];
        if (m_aStamps[(first + i) % kWindow] < earlier)
            ++back;
    }
    return back >= 2;
}

int64_t CFrameInterval::SmallestStep() const {
    int64_t sorted[kWindow];
    std::copy(m_aStamps, m_aStamps + m_nCount, sorted);
    std::sort(sorted, sorted + m_nCount);
    int64_t step = 0;
    for (int i = 1; i < m_nCount; ++i) {
        const int64_t d = StampDiff(sorted[i], sorted[i - 1]);
        if (d > 0 && (step == 0 || d < step))
            step = d;
    }
    return step;
}

int64_t CFrameInterval::Interval(int64_t llCur, int64_t llNext) const {
    if (Reordered()) {
        const int64_t step = SmallestStep();
        return step > 0 && !TooLong(step) ? step : kStallUs;
    }
    // No next frame known yet (the reader feeds one at a time, or the
    // buffer ran empty): the step between the last two frames taken.
    if (llNext == llCur && m_nCount >= 2) {
        const int64_t last = m_aStamps[(m_nNext - 1 + kWindow) % kWindow];
        const int64_t before = m_aStamps[(m_nNext - 2 + kWindow) % kWindow];
        const int64_t step = StampDiff(last, before);
        if (step > 0 && !TooLong(step))
            return step;
    }
    // The difference of the low halves, as a signed 32-bit value.
    const int64_t d = int32_t(uint32_t(uint64_t(llNext)) - uint32_t(uint64_t(llCur)));
    return d < 0 || TooLong(d) ? kStallUs : d;
}
