#pragma once

#include "base/stamp_math.h"

#include <atomic>
#include <cstdint>

// The stamp the played time counts from across a change of recording. The
// reader goes on with the next recording once it has read the last one's
// end, while that one's last pictures (the frames read ahead, and a gap
// waited as a second) still show: until a picture of the next recording
// shows, the played time counts from the first stamp of the one before, so
// that it never runs below zero. The reader writes it; any thread reads it.
class CShownStart {
public:
    // The reader went on to a recording whose pictures begin at llFrom; the
    // one before it began at llPrevFirst.
    void WentOn(int64_t llPrevFirst, int64_t llFrom) {
        m_llPrevFirst = llPrevFirst;
        m_llFrom = llFrom;
        m_bBefore = true;
    }
    // The picture stamped llCur shows: once it is the next recording's, the
    // change is complete.
    void Shown(int64_t llCur) {
        if (m_bBefore && StampDiff(llCur, m_llFrom) >= 0)
            m_bBefore = false;
    }
    // A seek goes elsewhere in the recording: its own first stamp counts.
    void Settle() { m_bBefore = false; }
    // The first stamp the played time of llCur counts from, llFirst being
    // that of the recording read now.
    int64_t FirstFor(int64_t llCur, int64_t llFirst) const {
        return m_bBefore && StampDiff(llCur, m_llFrom) < 0 ? m_llPrevFirst.load() : llFirst;
    }

private:
    std::atomic<bool> m_bBefore{false};
    std::atomic<int64_t> m_llPrevFirst{0};
    std::atomic<int64_t> m_llFrom{0};
};
