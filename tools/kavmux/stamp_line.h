#pragma once

#include "wall_time.h"

#include <cstdint>

// The time line kavmux writes, as a recorder does: absolute microseconds of
// wall time from a start time on, rising from frame to frame in file order.
class CStampLine {
public:
    // llStart: the wall time of the input's time 0; llOffset is added to all.
    CStampLine(int64_t llStart, int64_t llOffset) : m_llBase(llStart + llOffset) {}

    // The stamp of the next video frame, llTime microseconds into the input:
    // later than the frame before it by at least 1 us.
    int64_t Video(int64_t llTime);
    // Where a sound chunk starting llTime into the input stands among the
    // frames (sound chunks carry no stamp of their own).
    int64_t Audio(int64_t llTime) const { return m_llBase + llTime; }

private:
    int64_t m_llBase;
    bool m_bAny = false;
    int64_t m_llLast = 0;
};

// Says on standard error where the stamps start and why.
void ReportStart(int64_t llStart, const char* pszWhy);
