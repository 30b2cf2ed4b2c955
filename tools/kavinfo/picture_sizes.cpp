#include "picture_sizes.h"

#include "h264_sps.h"

CPictureSizes::CPictureSizes(int nMaxWidth, int nMaxHeight)
    : m_nMaxWidth(nMaxWidth), m_nMaxHeight(nMaxHeight) {}

void CPictureSizes::Take(const uint8_t* pUnit, int nSize, int64_t llPos) {
    if (nSize <= 0)
        return;
    SH264Sps sps;
    if (FindH264Sps(pUnit, size_t(nSize), &sps) && sps.nWidth > 0 && sps.nHeight > 0) {
        m_nWidth = sps.nWidth;
        m_nHeight = sps.nHeight;
    }
    if (!m_nWidth)
        return;
    if (int64_t(m_nWidth) * m_nHeight > int64_t(m_nLargestWidth) * m_nLargestHeight) {
        m_nLargestWidth = m_nWidth;
        m_nLargestHeight = m_nHeight;
    }
    if ((m_nWidth > m_nMaxWidth || m_nHeight > m_nMaxHeight) && m_nOverLimit++ == 0)
        m_nFirstOverPos = llPos;
}
