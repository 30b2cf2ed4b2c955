#include "engine/group_pace.h"

void CGroupPace::Follow(std::shared_ptr<CGroupClock> pClock, uintptr_t nGroup) {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_pClock)
            m_pClock->Drop(m_pSoundClock);
        m_pClock = std::move(pClock);
        if (m_pClock && m_pSoundClock)
            m_pClock->RunOn(m_pSoundClock);
        m_nGroup = m_pClock ? nGroup : 0;
        m_bHeld = false;
    }
    Restart();
    m_llShown = kNone;
    m_llInterval = kNone;
    Wake();
}

uintptr_t CGroupPace::Group() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nGroup;
}

int64_t CGroupPace::GroupNow() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_pClock ? m_pClock->Now() : kNone;
}

bool CGroupPace::GroupPaused() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_pClock && m_pClock->Paused();
}

void CGroupPace::SetSoundClock(const IMonotonicClock* pClock) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_pClock) {
        m_pClock->Drop(m_pSoundClock);
        if (pClock)
            m_pClock->RunOn(pClock);
    }
    m_pSoundClock = pClock;
}

bool CGroupPace::SinceDue(int64_t llStamp, int64_t* pllUs) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_pClock && !m_bHeld && m_pClock->SinceReached(llStamp, pllUs);
}

void CGroupPace::Hold() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bHeld = true;
}

void CGroupPace::Restart() {
    m_llAhead = kNone;
    m_llLast = kNone;
    m_llBefore = kNone;
}

void CGroupPace::SetRenderWake(CAutoResetEvent* pEvent) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_pRenderWake = pEvent;
}

void CGroupPace::SetReaderWake(CAutoResetEvent* pEvent) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_pReaderWake = pEvent;
}

// The events are set outside the lock: a thread woken while it is held would
// wait for it at once, the first thing it asks being whether it follows a group.
void CGroupPace::Wake() {
    CAutoResetEvent *render, *reader;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        render = m_pRenderWake;
        reader = m_pReaderWake;
    }
    if (render)
        render->Set();
    if (reader)
        reader->Set();
}

void CGroupPace::WakeReader() {
    CAutoResetEvent* reader;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        reader = m_pClock ? m_pReaderWake : nullptr;
    }
    if (reader)
        reader->Set();
}

void CGroupPace::WakeRender() {
    CAutoResetEvent* render;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        render = m_pClock ? m_pRenderWake : nullptr;
    }
    if (render)
        render->Set();
}

int64_t CGroupPace::UntilDue(int64_t llStamp) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_bHeld)
        return CGroupClock::kNever;
    return m_pClock ? m_pClock->UntilReached(llStamp) : 0;
}

bool CGroupPace::Overtaken(int64_t llNextStamp) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_pClock && !m_bHeld && llNextStamp != 0 && m_pClock->UntilReached(llNextStamp) <= 0;
}

void CGroupPace::Taken(int64_t llStamp) {
    const int64_t last = m_llLast;
    if (last != kNone && llStamp > last)
        m_llInterval = llStamp - last;
    m_llBefore = last;
    m_llLast = llStamp;
}
