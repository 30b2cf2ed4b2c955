#pragma once

#include "platform/clock.h"

#include <cstdint>

// Paces ticks by intervals of microseconds, fractions of a millisecond
// included. Each tick is due one interval after the previous one was due, so
// that neither rounding nor waking late adds up over a run; a tick later than
// the catch-up allowance is not made up (the next is measured from the
// allowance before now) unless the ticker kept up (TickKeptUp). Times are
// those of the clock it is given.
class CPacingClock {
public:
    explicit CPacingClock(int64_t llCatchUpUs, const IMonotonicClock& clock = RealMonotonicClock())
        : m_Clock(clock), m_llCatchUpUs(llCatchUpUs) {
        Restart();
    }
    virtual ~CPacingClock() = default;

    // Now on the clock it paces by, for TickBegun.
    int64_t NowUs() const { return m_Clock.NowUs(); }
    // When the last tick was due (or the clock was restarted), the clock's microseconds.
    int64_t MarkUs() const { return m_llMark; }
    // The next tick is measured from now.
    void Restart();
    // Microseconds until a tick of this interval is due; 0 or less: it is due.
    int64_t UntilDue(int64_t llIntervalUs) const;
    // Takes the tick that is due with this interval.
    void Tick(int64_t llIntervalUs);
    // The same for a tick whose work began at llBeganUs (the clock's
    // microseconds): the time the work took does not count as lateness.
    void TickBegun(int64_t llIntervalUs, int64_t llBeganUs);
    // Takes the tick that is due with this interval as one of a run in which
    // every tick found its work waiting: lateness then is the ticker's own
    // (work that took long, a late wake) and is made up in full, the ticks
    // after it being due at once until the schedule is met again.
    void TickKeptUp(int64_t llIntervalUs) { m_llMark += llIntervalUs; }

private:
    const IMonotonicClock& m_Clock;
    int64_t m_llCatchUpUs;
    int64_t m_llMark; // when the last tick was due, the clock's microseconds
};
