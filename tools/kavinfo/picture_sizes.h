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

    int MaxWidth() const { return m_nMaxWidth; }
    int MaxHeight() const { return m_nMaxHeight; }
    // The largest picture (by pixels) of any frame.
    int LargestWidth() const { return m_nLargestWidth; }
    int LargestHeight() const { return m_nLargestHeight; }
    // Frames whose pictures are over the maximum, and where the first lies.
    int64_t OverLimit() const { return m_nOverLimit; }
    int64_t FirstOverPos() const { return m_nFirstOverPos; }

private:
    const int m_nMaxWidth;
    const int m_nMaxHeight;
    int m_nLargestWidth = 0;
    int m_nLargestHeight = 0;
    int64_t m_nOverLimit = 0;
    int64_t m_nFirstOverPos = -1;
    int m_nWidth = 0; // of the parameter set in force; 0 before the first
    int m_nHeight = 0;
};
