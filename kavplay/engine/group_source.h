#pragma once

#include "platform/clock.h"

#include <cstdint>
#include <mutex>

// The clock a group's time runs on: a monotonic clock of its own, or, while
// a member plays its sound, that member's pacing clock (which runs on the
// sound output), so that the group's pictures keep the sound's pace and its
// sound neither piles up nor runs dry. It goes over from one to the other
// without a jump and never goes back. Any thread.
class CGroupSource final : public IMonotonicClock {
public:
    explicit CGroupSource(const IMonotonicClock& own) : m_Own(own) {}
    CGroupSource(const CGroupSource&) = delete;
    CGroupSource& operator=(const CGroupSource&) = delete;

    int64_t NowUs() const override;
    // Runs on pSource from now on (null: its own clock). Once this returns,
    // the clock it ran on before is not read again.
    void Use(const IMonotonicClock* pSource);
    // Goes back to its own clock if it runs on pSource.
    void Drop(const IMonotonicClock* pSource);

private:
    int64_t NowLocked() const;
    void SwitchLocked(const IMonotonicClock* pSource);

    const IMonotonicClock& m_Own;
    mutable std::mutex m_Lock;
    const IMonotonicClock* m_pSource = nullptr;
    // The time is base + the source's, held at the latest given.
    int64_t m_llBase = 0;
    mutable bool m_bGiven = false;
    mutable int64_t m_llLast = 0;
};
