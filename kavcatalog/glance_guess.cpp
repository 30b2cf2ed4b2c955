#include "glance_guess.h"

bool CGlanceGuess::Covers(int64_t llGuess, int64_t llOffset) const {
    const int64_t llFirstPage = llGuess / m_nPage;
    const int64_t llLastPage = (llGuess + m_nGlance - 1) / m_nPage;
    return llOffset / m_nPage >= llFirstPage && (llOffset + m_nGlance - 1) / m_nPage <= llLastPage;
}

int CGlanceGuess::Next(int64_t llOffset, int64_t* pAhead) {
    const bool bGuessed =
        m_llLast >= 0 && m_llPeriod > 0 && Covers(m_llLast + m_llPeriod, llOffset);
    const int64_t llPeriod = m_llLast >= 0 ? llOffset - m_llLast : 0;
    m_llLast = llOffset;
    if (!bGuessed) {
        // What was read ahead with the old period is off; the new one is
        // tried by the next glance before anything is read ahead with it.
        m_nDepth = 0;
        m_llPeriod = llPeriod;
        m_llAheadTo = llOffset;
        return 0;
    }
    if (m_nDepth < kMostAhead)
        ++m_nDepth;
    // The guess held within its pages, so the glances already handed out
    // are still the pages to read; the next ones go on from the last of them.
    if (m_llAheadTo < llOffset)
        m_llAheadTo = llOffset;
    int n = 0;
    for (int64_t llAhead = m_llAheadTo + m_llPeriod; llAhead <= llOffset + m_nDepth * m_llPeriod;
         llAhead += m_llPeriod)
        pAhead[n++] = m_llAheadTo = llAhead;
    return n;
}

void CGlanceGuess::Break() {
    m_llLast = -1;
    m_llPeriod = 0;
    m_nDepth = 0;
    m_llAheadTo = -1;
}
