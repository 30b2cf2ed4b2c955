#include "engine/pending_stamps.h"

#include <algorithm>

void CPendingStamps::Add(int64_t llStamp, bool bReordered) {
    m_bGoneBack = m_bGoneBack || (m_bAdded && llStamp < m_llLastAdded);
    m_bAdded = true;
    m_llLastAdded = llStamp;
    m_bReordered = bReordered;
    if (m_nCount == kRoom) {
        // Full: the earliest of all goes, which may be this one.
        if (llStamp <= m_aStamps[0])
            return;
        DropFirst(1);
    }
    int64_t* const pEnd = m_aStamps + m_nCount;
    int64_t* const pAt = std::upper_bound(m_aStamps, pEnd, llStamp);
    std::copy_backward(pAt, pEnd, pEnd + 1);
    *pAt = llStamp;
    ++m_nCount;
}

void CPendingStamps::Out(int64_t llStamp, int64_t* pllDue) {
    *pllDue = DueOf(llStamp);
    if (m_nCount == 0)
        return;
    if (TakesEarliest())
        DropFirst(1);
    else
        DropFirst(int(std::upper_bound(m_aStamps, m_aStamps + m_nCount, llStamp) - m_aStamps));
}

int64_t CPendingStamps::DueOf(int64_t llStamp) const {
    return m_nCount > 0 && TakesEarliest() ? m_aStamps[0] : llStamp;
}

void CPendingStamps::DropFirst(int n) {
    std::copy(m_aStamps + n, m_aStamps + m_nCount, m_aStamps);
    m_nCount -= n;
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
