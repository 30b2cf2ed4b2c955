#include "engine/pacing_clock.h"

void CPacingClock::Restart() {
    m_llMark = m_Clock.NowUs();
}

int64_t CPacingClock::UntilDue(int64_t llIntervalUs) const {
    return m_llMark + llIntervalUs - m_Clock.NowUs();
}

void CPacingClock::Tick(int64_t llIntervalUs) {
    TickBegun(llIntervalUs, m_Clock.NowUs());
}

void CPacingClock::TickBegun(int64_t llIntervalUs, int64_t llBeganUs) {
    const int64_t due = m_llMark + llIntervalUs;
    m_llMark = llBeganUs - due > m_llCatchUpUs ? llBeganUs - m_llCatchUpUs : due;
}
