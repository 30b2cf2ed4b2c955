#include "engine/group_source.h"

#include <algorithm>

int64_t CGroupSource::NowUs() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return NowLocked();
}

int64_t CGroupSource::NowLocked() const {
    const IMonotonicClock& source = m_pSource ? *m_pSource : m_Own;
    const int64_t now = m_llBase + source.NowUs();
    m_llLast = m_bGiven ? std::max(m_llLast, now) : now;
    m_bGiven = true;
    return m_llLast;
}

void CGroupSource::Use(const IMonotonicClock* pSource) {
    std::lock_guard<std::mutex> lock(m_Lock);
    SwitchLocked(pSource);
}

void CGroupSource::Drop(const IMonotonicClock* pSource) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (pSource && m_pSource == pSource)
        SwitchLocked(nullptr);
}

// The base moves so that the time goes on from where it stood.
void CGroupSource::SwitchLocked(const IMonotonicClock* pSource) {
    const int64_t now = NowLocked();
    m_pSource = pSource;
    m_llBase = now - (pSource ? *pSource : m_Own).NowUs();
}
