#include "engine/group_clock.h"

namespace {

// The rate as a fraction of the clock: group microseconds per clock
// microsecond are Ahead / Behind.
int64_t Ahead(int nRate) {
    return nRate > 0 ? 1 + nRate : 1;
}
int64_t Behind(int nRate) {
    return nRate < 0 ? -2 * nRate : 1;
}

} // namespace

CGroupClock::CGroupClock(const IMonotonicClock& clock) : m_Source(clock) {}

int64_t CGroupClock::Now() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return AtLocked(m_Source.NowUs());
}

bool CGroupClock::Paused() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_bPaused;
}

int CGroupClock::Rate() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nRate;
}

void CGroupClock::Pause(bool bPause) {
    std::lock_guard<std::mutex> lock(m_Lock);
    AnchorLocked(m_Source.NowUs());
    m_bPaused = bPause;
}

bool CGroupClock::SetRate(int nRate) {
    if (nRate < kMinRate || nRate > kMaxRate)
        return false;
    std::lock_guard<std::mutex> lock(m_Lock);
    AnchorLocked(m_Source.NowUs());
    m_nRate = nRate;
    return true;
}

void CGroupClock::Seek(int64_t llStamp) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_llStamp = llStamp;
    m_llAnchorUs = m_Source.NowUs();
}

int64_t CGroupClock::UntilReached(int64_t llStamp) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    const int64_t now = m_Source.NowUs();
    const int64_t ahead = llStamp - AtLocked(now);
    if (ahead <= 0)
        return ahead;
    if (m_bPaused)
        return kNever;
    // Rounded up, so that the time has reached the stamp when the wait ends.
    const int64_t a = Ahead(m_nRate), b = Behind(m_nRate);
    return (ahead * b + a - 1) / a;
}

bool CGroupClock::SinceReached(int64_t llStamp, int64_t* pllUs) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_bPaused || m_nRate != 0)
        return false;
    *pllUs = AtLocked(m_Source.NowUs()) - llStamp;
    return true;
}

int64_t CGroupClock::AtLocked(int64_t llNowUs) const {
    if (m_bPaused)
        return m_llStamp;
    return m_llStamp + (llNowUs - m_llAnchorUs) * Ahead(m_nRate) / Behind(m_nRate);
}

void CGroupClock::AnchorLocked(int64_t llNowUs) {
    m_llStamp = AtLocked(llNowUs);
    m_llAnchorUs = llNowUs;
}
