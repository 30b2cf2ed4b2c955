#include "stamp_reorder.h"

#include <algorithm>
#include <functional>

bool CStampReorder::Take(int64_t llStamp, int nDepth) {
    const bool bInOrder = !m_bGivenOut || llStamp > m_llGivenOut;
    if (!bInOrder) {
        m_Pending.clear();
        m_bGivenOut = false;
    }
    m_Pending.push_back(llStamp);
    std::push_heap(m_Pending.begin(), m_Pending.end(), std::greater<>());
    while (m_Pending.size() > size_t(std::max(0, nDepth))) {
        std::pop_heap(m_Pending.begin(), m_Pending.end(), std::greater<>());
        m_llGivenOut = m_Pending.back();
        m_bGivenOut = true;
        m_Pending.pop_back();
    }
    return bInOrder;
}
