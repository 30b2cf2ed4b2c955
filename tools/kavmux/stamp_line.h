#pragma once

#include "base/stamp_math.h"
#include "wall_time.h"

#include <cstdint>

// The time line kavmux writes, as a recorder does: absolute microseconds of
// wall time from a start time on. Frames and sound chunks take their places
// on it by their times in the input; the output makes the frames' stamps rise
// (CRecordingOutput).
class CStampLine {
public:
    // llStart: the wall time of the input's time 0; llOffset is added to all.
    CStampLine(int64_t llStart, int64_t llOffset) : m_llBase(StampAdd(llStart, llOffset)) {}

    // The stamp of what lies llTime microseconds into the input; a time line
    // that would pass a 64-bit limit stays at it.
    int64_t At(int64_t llTime) const { return StampAdd(m_llBase, llTime); }

private:
    int64_t m_llBase;
};

// Says on standard error where the stamps start and why.
void ReportStart(int64_t llStart, const char* pszWhy);
