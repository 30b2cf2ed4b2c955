#include "engine/pending_stamps.h"

#include <algorithm>

void CPendingStamps::Add(int64_t llStamp) {
    if (m_nCount == kRoom) {
        // Full: the earliest of all goes, which may be this one.
        if (llStamp <= m_aStamps[0])
            return;
        std::copy(m_aStamps + 1, m_aStamps + m_nCount, m_aStamps);
        --m_nCount;
    }
    int64_t* const pEnd = m_aStamps + m_nCount;
    int64_t* const pAt = std::upper_bound(m_aStamps, pEnd, llStamp);
    std::copy_backward(pAt, pEnd, pEnd + 1);
    *pAt = llStamp;
    ++m_nCount;
}

void CPendingStamps::Out(int64_t llStamp) {
    int64_t* const pEnd = m_aStamps + m_nCount;
    int64_t* const pAfter = std::upper_bound(m_aStamps, pEnd, llStamp);
    std::copy(pAfter, pEnd, m_aStamps);
    m_nCount -= int(pAfter - m_aStamps);
}

bool CPendingStamps::Earliest(int64_t* pllStamp) const {
    if (m_nCount < 1)
        return false;
    *pllStamp = m_aStamps[0];
    return true;
}

bool CPendingStamps::SecondEarliest(int64_t* pllStamp) const {
    if (m_nCount < 2)
        return false;
    *pllStamp = m_aStamps[1];
    return true;
}
