#include "annexb_units.h"

#include <cstring>

size_t FindH264StartCode(const uint8_t* p, size_t from, size_t end) {
    // memchr finds the 01 of a start code far faster than a byte loop over
    // frames of hundreds of kilobytes.
    while (from + 3 <= end) {
        const void* pOne = std::memchr(p + from + 2, 1, end - from - 2);
        if (!pOne)
            return end;
        const size_t i = size_t(static_cast<const uint8_t*>(pOne) - p);
        if (p[i - 1] == 0 && p[i - 2] == 0)
            return i - 2;
        from = i - 1;
    }
    return end;
}

bool CAnnexBUnits::Next() {
    const size_t from = m_nHeader == kUnknown ? 0 : m_nNext != kUnknown ? m_nNext : m_nHeader;
    m_nStartCode = FindH264StartCode(m_p, from, m_nLen);
    m_nNext = kUnknown;
    if (m_nStartCode + 3 >= m_nLen) {
        m_nHeader = m_nLen;
        m_nNext = m_nLen;
        return false;
    }
    m_nHeader = m_nStartCode + 3;
    return true;
}

size_t CAnnexBUnits::Start() const {
    return m_nStartCode > 0 && m_p[m_nStartCode - 1] == 0 ? m_nStartCode - 1 : m_nStartCode;
}

size_t CAnnexBUnits::End() {
    if (m_nNext == kUnknown)
        m_nNext = FindH264StartCode(m_p, m_nHeader, m_nLen);
    size_t end = m_nNext;
    while (m_nNext < m_nLen && end > m_nHeader && m_p[end - 1] == 0)
        --end;
    return end;
}
