#pragma once

#include "platform/draw_surface.h"

#include <cstdint>
#include <vector>

// Instruction sets the stretched conversion can use.
enum EStretchLevel { STRETCH_SCALAR = 0, STRETCH_AVX2 = 2 };

// Whether this processor can run the given level.
bool StretchLevelSupported(int nLevel);
// The level CStretchConverter::Convert uses: the best one the processor has.
int StretchBestLevel();

// Draws a UYVY picture stretched nearest-neighbour over a window's image,
// converting only the pixels the stretch samples, straight into the image's
// pixel format. Each pixel comes out as the picture's 5:6:5 conversion with the
// colour tables (BT.601 video range, ConvertUyvyTo565) placed in the image's
// masks: the same pixels as converting the whole picture and stretching that.
// Keeps the column map of the last sizes and the channel tables of the last
// format, so that a picture allocates nothing once the sizes stay.
class CStretchConverter {
public:
    // The picture has nHeight rows of exactly 2 x nWidth bytes.
    void Convert(const uint8_t* pPicture, int nWidth, int nHeight, const SImageTarget& target);
    // The same with a chosen level, which must be supported.
    void ConvertAt(int nLevel, const uint8_t* pPicture, int nWidth, int nHeight,
                   const SImageTarget& target);

    // One colour channel of the image format: from a clamped 8-bit component
    // to its 5:6:5 step, widened back to 8 bits and placed in its mask.
    struct SChannel {
        int nQuant;      // 8 - the 5:6:5 channel's bits
        int nWiden;      // right shift that fills the widened low bits
        int nPlaceRight; // drop of bits a narrow target channel has not
        int nPlaceLeft;  // position in the target pixel
    };

private:
    void Prepare(int nWidth, const SImageTarget& target);

    int m_nPictureWidth = -1;
    int m_nTargetWidth = -1;
    SImageFormat m_Format = {};
    bool m_bFormatSet = false;
    // Per target column: byte offset of the sampled pixel's pair in a row, and
    // the shift that brings its luma byte out of the pair's 32-bit word.
    std::vector<int32_t> m_PairOffsets;
    std::vector<int32_t> m_LumaShifts;
    // Target columns from here on sample the last pixel of an odd width,
    // which has no V of its own.
    int m_nFullPairColumns = 0;
    SChannel m_aChannels[3] = {};
    // Clamp, 5:6:5 step and placement in one look-up per channel, indexed by
    // the 16.16 sums shifted down (-384 to 639); red carries the opaque bits.
    uint32_t m_aRed[1024] = {};
    uint32_t m_aGreen[1024] = {};
    uint32_t m_aBlue[1024] = {};
};
