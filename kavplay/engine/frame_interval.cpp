#include "engine/frame_interval.h"

#include "base/stamp_math.h"

#include <algorithm>

void CFrameInterval::Reset() {
    m_nTaken = 0;
    m_Order = {};
}

void CFrameInterval::Add(int64_t llTime, const SPictureOrder& order) {
    m_llBefore = m_llLast;
    m_llLast = llTime;
    m_nTaken = std::min(m_nTaken + 1, 2);
    const int depth = order.bKnown ? std::min(order.nReorderDepth, kMaxWaiting - 1) : 0;
    if (depth == 0) {
        // Shown as decoded: what was waiting says nothing of the pace now.
        if (m_Order.nDepth != 0)
            m_Order = {};
        return;
    }
    m_Order.nDepth = depth;
    // No picture decoded before an IDR picture is shown after it, and
    // encoders show an IDR picture before those that follow it.
    if (order.bIdr) {
        while (m_Order.nWaiting > 0)
            ShowNext();
        m_Order.bShown = false;
    }
    if (m_Order.nWaiting == kMaxWaiting)
        ShowNext();
    m_Order.aWaitingStamps[m_Order.nWaiting] = llTime;
    m_Order.aWaitingCounts[m_Order.nWaiting] = order.llCount;
    ++m_Order.nWaiting;
    if (order.bIdr)
        ShowNext();
    while (m_Order.nWaiting > 0 && TurnHasCome())
        ShowNext();
}

bool CFrameInterval::TurnHasCome() const {
    if (m_Order.nWaiting > m_Order.nDepth)
        return true;
    const int64_t smallest =
        *std::min_element(m_Order.aWaitingCounts, m_Order.aWaitingCounts + m_Order.nWaiting);
    return m_Order.bShown && smallest <= m_Order.llShownCount + m_Order.llCountStep;
}

void CFrameInterval::ShowNext() {
    const auto take = [this](int64_t* values) {
        int64_t* smallest = std::min_element(values, values + m_Order.nWaiting);
        const int64_t value = *smallest;
        *smallest = values[m_Order.nWaiting - 1];
        return value;
    };
    const int64_t count = take(m_Order.aWaitingCounts);
    const int64_t stamp = take(m_Order.aWaitingStamps);
    --m_Order.nWaiting;
    // Encoders number pictures in steps of one or two: the smallest step
    // seen tells when a picture follows the one before.
    if (m_Order.bShown && count > m_Order.llShownCount &&
        count - m_Order.llShownCount < m_Order.llCountStep)
        m_Order.llCountStep = count - m_Order.llShownCount;
    m_Order.bShown = true;
    m_Order.llShownCount = count;
    AddSlot(stamp);
}

void CFrameInterval::AddSlot(int64_t llStamp) {
    SShowOrder& o = m_Order;
    if (!o.bSlot) {
        o.bSlot = true;
        o.llSlot = llStamp;
        return;
    }
    o.llLastDue = StampAdd(o.llLastDue, Waited(StampDiff(llStamp, o.llSlot)));
    o.llSlot = llStamp;
    // A tick already went by a guess for this picture: the next one makes
    // up the difference.
    if (o.nOwed > 0) {
        --o.nOwed;
        return;
    }
    if (o.nDue == kMaxAhead) {
        o.llWaited = o.aDue[o.nFirstDue];
        o.nFirstDue = (o.nFirstDue + 1) % kMaxAhead;
        --o.nDue;
    }
    o.aDue[(o.nFirstDue + o.nDue) % kMaxAhead] = o.llLastDue;
    ++o.nDue;
}

void CFrameInterval::Ticked(int64_t llWaitedUs) {
    SShowOrder& o = m_Order;
    if (o.nDepth == 0)
        return;
    o.llWaited = StampAdd(o.llWaited, llWaitedUs);
    if (o.nDue == 0) {
        ++o.nOwed;
        return;
    }
    o.nFirstDue = (o.nFirstDue + 1) % kMaxAhead;
    --o.nDue;
}

int64_t CFrameInterval::Interval(int64_t llCur, int64_t llNext) const {
    if (m_Order.nDepth == 0)
        return InOrderInterval(llCur, llNext);
    if (m_Order.nDue > 0)
        return std::max<int64_t>(0, StampDiff(m_Order.aDue[m_Order.nFirstDue], m_Order.llWaited));
    return FirstStepGuess(llCur, llNext);
}

// Before the next shown picture's stamp is known (the first pictures, or a
// run of pictures that all wait for a later one): the smallest step between
// the stamps that are shown next, the frame waiting to be taken included.
int64_t CFrameInterval::FirstStepGuess(int64_t llCur, int64_t llNext) const {
    int64_t stamps[kMaxWaiting + 2];
    int n = 0;
    if (m_Order.bSlot)
        stamps[n++] = m_Order.llSlot;
    std::copy(m_Order.aWaitingStamps, m_Order.aWaitingStamps + m_Order.nWaiting, stamps + n);
    n += m_Order.nWaiting;
    stamps[n++] = llNext;
    std::sort(stamps, stamps + n);
    int64_t step = 0;
    for (int i = 1; i < n; ++i) {
        const int64_t d = StampDiff(stamps[i], stamps[i - 1]);
        if (d > 0 && (step == 0 || d < step))
            step = d;
    }
    if (step == 0)
        return InOrderInterval(llCur, llNext);
    return TooLong(step) ? kStallUs : step;
}

int64_t CFrameInterval::InOrderInterval(int64_t llCur, int64_t llNext) const {
    // No next frame known yet (the reader feeds one at a time, or the
    // buffer ran empty): the step between the last two frames taken.
    if (llNext == llCur && m_nTaken >= 2) {
        const int64_t step = StampDiff(m_llLast, m_llBefore);
        if (step > 0 && !TooLong(step))
            return step;
    }
    // The difference of the low halves, as a signed 32-bit value.
    const int64_t d = int32_t(uint32_t(uint64_t(llNext)) - uint32_t(uint64_t(llCur)));
    return Waited(d);
}
