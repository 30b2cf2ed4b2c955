#pragma once

#include "stamp_jump.h"

#include <cstdint>

// The export's time line: where each stream-0 chunk's time stamp puts its
// frame, counted from the recording's first frame, in microseconds. A step of
// more than 8 s or a backward step is a jump of the recorder's clock, not time
// that passed: the export puts its frames 150 ms apart, so that the exported
// film neither stops nor runs backward there. That is the export's own choice;
// the player waits 1 s at such a step (and at any gap over 1.5 s). Any other
// step, a gap of a few seconds too, is kept as it is. A step of less
// than 1 ms is taken as 1 ms, so that every container tells the frames apart.
class CStampTimeline {
public:
    static constexpr int64_t kJumpStep = 150000;
    static constexpr int64_t kMinStep = 1000;

    // Where the frame stamped `llStamp`, which follows the frames placed
    // before, lies; the first frame lies at 0.
    int64_t Place(int64_t llStamp);
    // The step to the frame placed last; 0 after the first.
    int64_t LastStep() const { return m_llLastStep; }

private:
    bool m_bStarted = false;
    int64_t m_llLastStamp = 0;
    int64_t m_llTime = 0;
    int64_t m_llLastStep = 0;
};
