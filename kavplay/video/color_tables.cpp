#include "video/color_tables.h"

#include <mutex>

namespace {

constexpr int kPackLow = 256; // entries below index 0 in a packing table
constexpr int kClipLow = 384; // entries below index 0 in the clamp table

int32_t s_iRTab565[768];
int32_t s_iGTab565[768];
int32_t s_iBTab565[768];
uint8_t s_byClip[1024];

std::once_flag s_BuildOnce;

int32_t TruncProduct(int i, double dFactor) {
    return static_cast<int32_t>(i * dFactor);
}

void BuildPackingTable(int32_t* pTab, uint32_t nMask) {
    const int nShiftRight = 8 - CountBits(nMask);
    const int nShiftLeft = LowestBit(nMask);
    for (int v = 0; v <= 255; ++v)
        pTab[v] = (v >> nShiftRight) << nShiftLeft;
    for (int v = -256; v < 0; ++v)
        pTab[v] = pTab[0];
    for (int v = 256; v <= 511; ++v)
        pTab[v] = pTab[255];
}

void BuildAll() {
    for (int k = 0; k <= 255; ++k) {
        const int i = k - 128;
        g_iYTab[k] = k;
        g_iCrToR[k] = TruncProduct(i, 1.4013377926421404);
        g_iCrToG[k] = TruncProduct(i, -0.7136038186157518);
        g_iCbToG[k] = TruncProduct(i, -0.34441087613293053);
        g_iCbToB[k] = TruncProduct(i, 1.7734138972809665);
    }
    BuildPackingTable(g_iRTab565, kRedMask565);
    BuildPackingTable(g_iGTab565, kGreenMask565);
    BuildPackingTable(g_iBTab565, kBlueMask565);
    for (int k = 0; k <= 255; ++k) {
        g_iYFix[k] = (k - 16) * kYFix;
        g_iCrToRFix[k] = (k - 128) * kCrToRFix;
        g_iCrToGFix[k] = (k - 128) * kCrToGFix;
        g_iCbToGFix[k] = (k - 128) * kCbToGFix;
        g_iCbToBFix[k] = (k - 128) * kCbToBFix;
    }
    for (int i = -384; i <= 639; ++i)
        g_byClip[i] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
}

} // namespace

int32_t g_iYTab[256];
int32_t g_iCrToR[256];
int32_t g_iCrToG[256];
int32_t g_iCbToG[256];
int32_t g_iCbToB[256];

int32_t* const g_iRTab565 = s_iRTab565 + kPackLow;
int32_t* const g_iGTab565 = s_iGTab565 + kPackLow;
int32_t* const g_iBTab565 = s_iBTab565 + kPackLow;

int32_t g_iYFix[256];
int32_t g_iCrToRFix[256];
int32_t g_iCrToGFix[256];
int32_t g_iCbToGFix[256];
int32_t g_iCbToBFix[256];

uint8_t* const g_byClip = s_byClip + kClipLow;

std::atomic<int> g_bColourTablesBuilt{0};

// The flag is raised only after the last table is written, and call_once holds
// back a second caller until then, so nobody reads a half-built table.
void BuildColourTables() {
    std::call_once(s_BuildOnce, [] {
        BuildAll();
        g_bColourTablesBuilt.store(1, std::memory_order_release);
    });
}

int CountBits(uint32_t nMask) {
    int n = 0;
    for (; nMask; nMask &= nMask - 1)
        ++n;
    return n;
}

int LowestBit(uint32_t nMask) {
    if (!nMask)
        return 32;
    int n = 0;
    while (!(nMask & 1u)) {
        nMask >>= 1;
        ++n;
    }
    return n;
}
