#pragma once

#include "platform/draw_surface.h"
#include "video/uyvy_convert.h"

#include <cstdint>
#include <vector>

// Instruction sets the stretched conversion can use. STRETCH_AVX512 (F and BW)
// widens the conversion's steps and those of 32-bit picks.
enum EStretchLevel { STRETCH_SCALAR = 0, STRETCH_AVX2 = 2, STRETCH_AVX512 = 3 };

// Whether this processor can run the given level.
bool StretchLevelSupported(int nLevel);
// The level CStretchConverter::Convert uses: the best one the processor has.
int StretchBestLevel();

// Draws a UYVY picture stretched nearest-neighbour over a window's image in
// the image's pixel format: each source row the stretch samples is converted
// once, pixel by pixel, and the target row picked from it by a column table
// (at the vector levels a shrink converts only the pixels it samples, straight
// into the row); a row that samples the source row of the one above is a copy.
// Each pixel comes out as the picture's 5:6:5 conversion with the colour
// tables (BT.601 video range, ConvertUyvyTo565) placed in the image's masks:
// the same pixels as converting the whole picture and stretching that. Keeps
// the column table of the last sizes and the channel tables of the last
// format, so that a picture allocates nothing once the sizes stay.
class CStretchConverter {
public:
    // The picture has nHeight rows of exactly 2 x nWidth bytes.
    void Convert(const uint8_t* pPicture, int nWidth, int nHeight, const SImageTarget& target);
    // The same with a chosen level, which must be supported.
    void ConvertAt(int nLevel, const uint8_t* pPicture, int nWidth, int nHeight,
                   const SImageTarget& target);
    // The same from a 4:2:0 picture, read where it lies: the pixels of
    // converting it to UYVY (ConvertToUyvy) and drawing that, with only the
    // rows the stretch samples interleaved, one at a time.
    void ConvertPlanar(const SPlanarPicture& picture, const SImageTarget& target);
    void ConvertPlanarAt(int nLevel, const SPlanarPicture& picture, const SImageTarget& target);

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
    void PrepareGroups(int nWidth);
    // The stretch over source rows of UYVY, rowOf(n) giving row n.
    template <class RowOf>
    void Stretch(int nLevel, int nWidth, int nHeight, const SImageTarget& target, RowOf rowOf);

    int m_nPictureWidth = -1;
    int m_nTargetWidth = -1;
    SImageFormat m_Format = {};
    bool m_bFormatSet = false;
    // Per target column, the source pixel it samples: what a row of any
    // source format needs to be stretched.
    std::vector<int32_t> m_Columns;
    // The same per eight target columns, for shuffles: the first column's
    // source pixel, and each column's place from there.
    std::vector<int32_t> m_GroupBase;
    std::vector<int32_t> m_GroupIndex;
    int m_nPick = 0; // how far apart each eight columns lie
    // The same per sixteen, where each sixteen lie within sixteen source pixels.
    std::vector<int32_t> m_Group16Base;
    std::vector<int32_t> m_Group16Index;
    bool m_bNear16 = false;
    // The same for a shrink by the UYVY pairs the columns lie in, and the
    // byte of each column's luma in its pair.
    std::vector<int32_t> m_PairBase;
    std::vector<int32_t> m_PairIndex;
    std::vector<uint8_t> m_LumaShuffle;
    int m_nPairPick = 0;
    int m_nSafeGroups = 0; // leading groups whose pairs all lie within the row
    // One source row converted into the image's format, a pixel in 32 bits.
    std::vector<uint32_t> m_Converted;
    // A 4:2:0 picture's row interleaved as UYVY.
    std::vector<uint8_t> m_PlanarRow;
    SChannel m_aChannels[3] = {};
    // Clamp, 5:6:5 step and placement in one look-up per channel, indexed by
    // the 16.16 sums shifted down (-384 to 639); red carries the opaque bits.
    uint32_t m_aRed[1024] = {};
    uint32_t m_aGreen[1024] = {};
    uint32_t m_aBlue[1024] = {};
};
