#pragma once

#include <cstdint>

// Planar 4:2:0 picture to convert. Chroma rows hold (nWidth + 1) / 2 samples,
// and there are (nHeight + 1) / 2 of them.
struct SPlanarPicture {
    const uint8_t* pY;
    const uint8_t* pU;
    const uint8_t* pV;
    int nWidth;
    int nHeight;
    int nLumaPitch;
    int nChromaPitch;
};

// Instruction sets the conversion can use.
enum EUyvyLevel { UYVY_SCALAR = 0, UYVY_SSE2 = 1, UYVY_AVX2 = 2 };

// Whether this processor can run the given level.
bool UyvyLevelSupported(int nLevel);
// The level ConvertToUyvy uses: the best one the processor has, chosen once.
int UyvyBestLevel();

// Writes nHeight rows of exactly 2 * nWidth bytes to pOut, each pixel pair as
// U Y0 V Y1; row r takes chroma row r / 2. An odd last pixel gets U Y only.
// Reads and writes nothing outside the given rows and columns. A conversion
// larger than kUyvyStreamFromBytes would not stay in the cache for its
// reader anyway: where pOut and its rows start on 32-byte boundaries, it is
// written past the cache (without reading the old lines in, nor pushing out
// the decoder's pictures).
constexpr long kUyvyStreamFromBytes = 2L << 20;
void ConvertToUyvy(const SPlanarPicture& picture, uint8_t* pOut);
// The same with a chosen level, which must be supported.
void ConvertToUyvyAt(int nLevel, const SPlanarPicture& picture, uint8_t* pOut);
