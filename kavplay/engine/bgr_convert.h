#pragma once

#include <cstdint>

// Snapshot colours: UYVY to blue, green, red bytes by the BT.601 video-range
// conversion of the window's image (VideoRangeRgb), so that a snapshot holds
// the colours on screen. The colour tables must be built.

// Instruction sets the conversion can use (the levels of the UYVY conversion).
bool BgrLevelSupported(int nLevel);
int BgrBestLevel();

// The blue, green, red bytes of one pixel from its luma and its pair's chroma.
void UyvyToBgr(uint8_t y, uint8_t u, uint8_t v, uint8_t* pBgr);

// Converts nPairs whole pairs U Y0 V Y1 into 6 x nPairs bytes, the same
// bytes as UyvyToBgr gives pixel by pixel.
void ConvertPairsToBgr(const uint8_t* pPairs, int nPairs, uint8_t* pOut);
// The same with a chosen level, which must be supported.
void ConvertPairsToBgrAt(int nLevel, const uint8_t* pPairs, int nPairs, uint8_t* pOut);
