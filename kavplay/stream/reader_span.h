#pragma once

#include <algorithm>
#include <cstdint>

// How long the reader waits after a pass: the span of the frame on screen
// (from it to the next, as the render thread paces it), but no longer than
// the span of the frame shown before it. The pass that comes due as the
// render thread takes its next frame may still see the frame before; after
// a gap (paced as a second) it would wait the gap's second once more, while
// the pictures after the gap show, copy no new time and run the frame buffer
// dry. With the shorter span the reader keeps the frames' own rhythm through
// a gap. Only where the render thread paces the pictures: at slow rates the
// reader's passes are their pace.
class CReaderSpan {
public:
    // The wait for a pass that sees the frame stamped llCur on screen, whose
    // span is llSpan.
    int64_t Wait(int64_t llCur, int64_t llSpan) {
        if (!m_bSeen || llCur != m_llCur) {
            m_llBefore = m_bSeen ? m_llSpan : -1;
            m_llCur = llCur;
            m_bSeen = true;
        }
        m_llSpan = llSpan;
        return m_llBefore > 0 ? std::min(llSpan, m_llBefore) : llSpan;
    }

private:
    bool m_bSeen = false;
    int64_t m_llCur = 0;
    int64_t m_llSpan = 0;    // of the frame stamped m_llCur
    int64_t m_llBefore = -1; // of the frame seen before it; -1: none
};
