#pragma once

#include <atomic>
#include <cstdint>

// Look-up tables for turning UYVY samples into RGB and packing RGB into 16-bit
// 5:6:5 pixels. Built once per process by BuildColourTables and never changed
// afterwards, so readers need no lock once the flag reads 1.

// Colour masks of the 16-bit drawing buffer: RGB 5:6:5.
constexpr uint32_t kRedMask565 = 0xF800;
constexpr uint32_t kGreenMask565 = 0x07E0;
constexpr uint32_t kBlueMask565 = 0x001F;

// Full-range chroma offsets, indexed by a sample byte.
extern int32_t g_iYTab[256];
extern int32_t g_iCrToR[256];
extern int32_t g_iCrToG[256];
extern int32_t g_iCbToG[256];
extern int32_t g_iCbToB[256];

// Saturating 5:6:5 packing, valid for indices -256 to 511.
extern int32_t* const g_iRTab565;
extern int32_t* const g_iGTab565;
extern int32_t* const g_iBTab565;

// BT.601 video-range coefficients in 16.16 fixed point, indexed by a sample byte.
extern int32_t g_iYFix[256];
extern int32_t g_iCrToRFix[256];
extern int32_t g_iCrToGFix[256];
extern int32_t g_iCbToGFix[256];
extern int32_t g_iCbToBFix[256];

// Byte clamp, valid for indices -384 to 639.
extern uint8_t* const g_byClip;

// 1 once every table holds its values.
extern std::atomic<int> g_bColourTablesBuilt;

// Fills every table once; concurrent callers wait until the tables are complete.
void BuildColourTables();

// The BT.601 video-range coefficients of the tables above, 16.16 fixed point:
// luma is stretched from 16-235 and chroma from 16-240 to full range.
constexpr int32_t kYFix = 76309;
constexpr int32_t kCrToRFix = 104597;
constexpr int32_t kCrToGFix = 53279;
constexpr int32_t kCbToGFix = 25675;
constexpr int32_t kCbToBFix = 132201;
// Added before the shift down: rounds to the nearest level.
constexpr int32_t kFixHalf = 0x8000;

struct SRgb {
    uint8_t r, g, b;
};

// One pixel in RGB from its luma and its pair's chroma: the one conversion
// of everything converted in software (the window's image, snapshots). The
// tables must be built.
inline SRgb VideoRangeRgb(int nY, int nU, int nV) {
    const int32_t nLuma = g_iYFix[nY] + kFixHalf;
    return {g_byClip[(nLuma + g_iCrToRFix[nV]) >> 16],
            g_byClip[(nLuma - g_iCrToGFix[nV] - g_iCbToGFix[nU]) >> 16],
            g_byClip[(nLuma + g_iCbToBFix[nU]) >> 16]};
}

// Builds the tables unless built already.
inline void EnsureColourTables() {
    if (!g_bColourTablesBuilt.load(std::memory_order_acquire))
        BuildColourTables();
}

int CountBits(uint32_t nMask);
// Position of the lowest set bit, 32 for a mask of 0.
int LowestBit(uint32_t nMask);
