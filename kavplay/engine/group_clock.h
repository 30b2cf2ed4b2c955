#pragma once

#include "engine/group_source.h"
#include "platform/clock.h"

#include <cstdint>
#include <limits>
#include <mutex>

// The time of a group of handles that play in step: a wall-clock stamp
// (microseconds since 1970) that runs on a monotonic clock at one of the
// nine play rates, or stands still while paused. Every member's render
// thread asks it when its next picture is due; the group's calls move it.
// Any thread; each call locks for no more than its arithmetic.
class CGroupClock {
public:
    // What UntilReached gives for a stamp a paused clock never reaches.
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    static constexpr int kMinRate = -4;
    static constexpr int kMaxRate = 4;

    // Paused, at the normal rate, at stamp 0.
    explicit CGroupClock(const IMonotonicClock& clock = RealMonotonicClock());
    CGroupClock(const CGroupClock&) = delete;
    CGroupClock& operator=(const CGroupClock&) = delete;
    virtual ~CGroupClock() = default;

    // The group's time now.
    int64_t Now() const;
    bool Paused() const;
    int Rate() const;
    // Stops or runs the time from where it stands.
    void Pause(bool bPause);
    // False, and nothing changes, for a rate outside -4..4. Above 0 the time
    // runs 1 + nRate times as fast as the clock, below 0 at 1/(-2 nRate).
    bool SetRate(int nRate);
    // The time jumps to llStamp and runs (or stands) on from there.
    void Seek(int64_t llStamp);
    // Microseconds of the monotonic clock until the time reaches llStamp:
    // 0 or less once it has, kNever while paused before it.
    int64_t UntilReached(int64_t llStamp) const;
    // Running at the normal rate: true, with the microseconds since the time
    // reached llStamp (less than 0 before it).
    bool SinceReached(int64_t llStamp, int64_t* pllUs) const;
    // The clock the time runs on: a member's sound clock (see CGroupSource),
    // or, after Drop of the one it runs on, the one it was made with.
    void RunOn(const IMonotonicClock* pSource) { m_Source.Use(pSource); }
    void Drop(const IMonotonicClock* pSource) { m_Source.Drop(pSource); }

private:
    // The time at the clock's llNowUs; m_Lock held.
    int64_t AtLocked(int64_t llNowUs) const;
    // The time runs on from llNowUs; m_Lock held.
    void AnchorLocked(int64_t llNowUs);

    CGroupSource m_Source;
    mutable std::mutex m_Lock;
    bool m_bPaused = true;
    int m_nRate = 0;
    // The group's time was m_llStamp at the clock's m_llAnchorUs.
    int64_t m_llStamp = 0;
    int64_t m_llAnchorUs = 0;
};
