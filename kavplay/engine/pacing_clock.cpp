#include "engine/pacing_clock.h"

#include "platform/clock.h"

void CPacingClock::Restart() {
    m_llMark = MonotonicMicros();
}

int64_t CPacingClock::UntilDue(int64_t llIntervalUs) const {
    return m_llMark + llIntervalUs - MonotonicMicros();
}

void CPacingClock::Tick(int64_t llIntervalUs) {
    const int64_t now = MonotonicMicros();
    const int64_t due = m_llMark + llIntervalUs;
    m_llMark = now - due > m_llCatchUpUs ? now - m_llCatchUpUs : due;
}
