#pragma once

#include <cstdint>

// The picture sizes that a stream's H.264 sequence parameter sets announce
// (nothing is decoded), and how many frames have pictures larger than the
// player's decoder takes. A frame without a parameter set has the size of the
// last one seen.
class CPictureSizes {
public:
    CPictureSizes(int nMaxWidth, int nMaxHeight);

    // One frame (Annex B access unit) at file offset llPos.
    void Take(const uint8_t* pUnit, int nSize, int64_t llPos);

    const int m_nMaxWidth;
    const int m_nMaxHeight;
    int m_nLargestWidth = 0; // the largest picture (by pixels) of any frame
    int m_nLargestHeight = 0;
    int64_t m_nOverLimit = 0; // frames whose pictures are over the maximum
    int64_t m_nFirstOverPos = -1;

private:
    int m_nWidth = 0; // of the parameter set in force; 0 before the first
    int m_nHeight = 0;
};
