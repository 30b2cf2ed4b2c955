#include "annexb_units.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

size_t FindH264StartCode(const uint8_t* p, size_t from, size_t end) {
#if defined(__SSE2__)
    // Two zero bytes in a row stand in a slice only before a start code or
    // an emulation-prevention 03, so looking for pairs 16 places at a time
    // rarely stops; a search for the 01 stops every 256 bytes or so.
    const __m128i zero = _mm_setzero_si128();
    for (; from + 18 <= end; from += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from + 1));
        unsigned pairs = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(here, zero), _mm_cmpeq_epi8(next, zero))));
        for (; pairs; pairs &= pairs - 1) {
            const size_t i = from + size_t(__builtin_ctz(pairs));
            if (p[i + 2] == 1)
                return i;
        }
    }
#endif
    for (; from + 3 <= end; ++from)
        if (p[from] == 0 && p[from + 1] == 0 && p[from + 2] == 1)
            return from;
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
