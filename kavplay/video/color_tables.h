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

int CountBits(uint32_t nMask);
// Position of the lowest set bit, 32 for a mask of 0.
int LowestBit(uint32_t nMask);
