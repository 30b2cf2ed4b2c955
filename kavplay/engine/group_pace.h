#pragma once

#include "engine/group_clock.h"
#include "platform/event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// One member's side of a group of handles that play in step. Its player
// owns it for the player's life; the group makes it follow the group's clock
// and leave it again. While it follows, the member's render thread shows each
// frame once the group's time reaches its stamp, skips the pictures whose
// next frame is due too (late, or decoding up to a seek's target), and notes
// the stamps it meets, which the group steps and tells states by.
class CGroupPace {
public:
    // A stamp not known yet.
    static constexpr int64_t kNone = std::numeric_limits<int64_t>::min();

    CGroupPace() = default;
    CGroupPace(const CGroupPace&) = delete;
    CGroupPace& operator=(const CGroupPace&) = delete;
    virtual ~CGroupPace() = default;

    // The group's thread. Follows a group's clock (null: none), in the group
    // of that value; the stamps met so far are forgotten.
    void Follow(std::shared_ptr<CGroupClock> pClock, uintptr_t nGroup);
    // The value of the group followed, 0 for none.
    uintptr_t Group() const;
    bool Grouped() const { return Group() != 0; }
    // The group's time; kNone when it follows none.
    int64_t GroupNow() const;
    // The group followed is paused.
    bool GroupPaused() const;
    // The member's sound clock while its sound is open (null: none), which
    // the time of a group it follows runs on (see CGroupSource); taken away
    // before it goes.
    void SetSoundClock(const IMonotonicClock* pClock);
    // Following a group that runs at the normal rate: true, with the
    // microseconds since its time reached llStamp (see
    // CGroupClock::SinceReached).
    bool SinceDue(int64_t llStamp, int64_t* pllUs) const;
    // Until the next Follow no frame is due: the render thread holds the
    // picture on screen while its player leaves the group.
    void Hold();
    // Forgets the stamps met, for a jump in the recording.
    void Restart();

    // The events that the member's render thread and reader wait on: set
    // whenever the group's time changes other than by running. Each may be
    // null (none waits); an event is not taken away while it may be set (the
    // render thread's, once that thread has ended).
    void SetRenderWake(CAutoResetEvent* pEvent);
    void SetReaderWake(CAutoResetEvent* pEvent);
    void Wake();
    // The render thread took a frame: the reader tops the frames up.
    void WakeReader();
    // The reader put frames: the render thread, which waits for the one
    // after the frame in line, looks again.
    void WakeRender();

    // Render thread. Clock microseconds until a frame stamped llStamp is
    // due: 0 or less when it is (or no group is followed),
    // CGroupClock::kNever while the group is paused before it.
    int64_t UntilDue(int64_t llStamp) const;
    // The frame after the one taken is due as well: the picture of the one
    // taken would be on screen for no time.
    bool Overtaken(int64_t llNextStamp) const;
    // Notes of what the render thread met: the frame next in line, a frame
    // taken, a picture shown.
    void Ahead(int64_t llStamp) { m_llAhead = llStamp; }
    void Taken(int64_t llStamp);
    void Shown(int64_t llStamp) { m_llShown = llStamp; }

    // Any thread: those notes; kNone where none was made since the last
    // Follow or Restart (the interval survives a Restart).
    int64_t AheadStamp() const { return m_llAhead; }
    int64_t LastTaken() const { return m_llLast; }
    int64_t TakenBefore() const { return m_llBefore; }
    int64_t LastInterval() const { return m_llInterval; }
    int64_t ShownStamp() const { return m_llShown; }

private:
    mutable std::mutex m_Lock;
    std::shared_ptr<CGroupClock> m_pClock;
    const IMonotonicClock* m_pSoundClock = nullptr;
    uintptr_t m_nGroup = 0;
    bool m_bHeld = false;
    CAutoResetEvent* m_pRenderWake = nullptr;
    CAutoResetEvent* m_pReaderWake = nullptr;
    std::atomic<int64_t> m_llAhead{kNone};
    std::atomic<int64_t> m_llLast{kNone};
    std::atomic<int64_t> m_llBefore{kNone};
    std::atomic<int64_t> m_llInterval{kNone};
    std::atomic<int64_t> m_llShown{kNone};
};
