#include "video/color_tables.h"
#include "video/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(ColourTables, ValuesAtTheEdges) {
    BuildColourTables();
    ASSERT_EQ(g_bColourTablesBuilt.load(), 1);
    struct Case {
        const char* pszName;
        int32_t nGot;
        int32_t nWant;
    };
    const Case cases[] = {
        {"RTab565[-256]", g_iRTab565[-256], 0},
        {"RTab565[-1]", g_iRTab565[-1], 0},
        {"RTab565[256]", g_iRTab565[256], 0xF800},
        {"RTab565[511]", g_iRTab565[511], 0xF800},
        {"RTab565[255]", g_iRTab565[255], 0xF800},
        {"RTab565[8]", g_iRTab565[8], 1 << 11},
        {"GTab565[511]", g_iGTab565[511], 0x07E0},
        {"GTab565[4]", g_iGTab565[4], 1 << 5},
        {"GTab565[3]", g_iGTab565[3], 0},
        {"BTab565[8]", g_iBTab565[8], 1},
        {"BTab565[7]", g_iBTab565[7], 0},
        {"BTab565[-256]", g_iBTab565[-256], 0},
        {"byClip[-384]", g_byClip[-384], 0},
        {"byClip[-1]", g_byClip[-1], 0},
        {"byClip[128]", g_byClip[128], 128},
        {"byClip[256]", g_byClip[256], 255},
        {"byClip[639]", g_byClip[639], 255},
        {"YTab[255]", g_iYTab[255], 255},
        {"CrToR[0]", g_iCrToR[0], -179},
        {"CrToR[255]", g_iCrToR[255], 177},
        {"CrToR[127]", g_iCrToR[127], -1},
        {"CrToR[129]", g_iCrToR[129], 1},
        {"CrToG[0]", g_iCrToG[0], 91},
        {"CrToG[255]", g_iCrToG[255], -90},
        {"CbToG[0]", g_iCbToG[0], 44},
        {"CbToG[1]", g_iCbToG[1], 43},
        {"CbToG[255]", g_iCbToG[255], -43},
        {"CbToB[0]", g_iCbToB[0], -226},
        {"CbToB[255]", g_iCbToB[255], 225},
        {"YFix[16]", g_iYFix[16], 0},
        {"YFix[0]", g_iYFix[0], -16 * 76309},
        {"CrToRFix[0]", g_iCrToRFix[0], -13388416},
        {"CrToGFix[255]", g_iCrToGFix[255], 127 * 53279},
        {"CbToGFix[0]", g_iCbToGFix[0], -128 * 25675},
        {"CbToBFix[255]", g_iCbToBFix[255], 127 * 132201},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.nGot, c.nWant) << c.pszName;
}

TEST(ColourTables, MaskBits) {
    EXPECT_EQ(LowestBit(0), 32);
    EXPECT_EQ(LowestBit(1), 0);
    EXPECT_EQ(LowestBit(0xF800), 11);
    EXPECT_EQ(LowestBit(0x80000000u), 31);
    EXPECT_EQ(CountBits(0x07E0), 6);
    EXPECT_EQ(CountBits(0), 0);
    EXPECT_EQ(CountBits(0xFFFFFFFFu), 32);
}

// Every sum of luma and chroma offsets a conversion can form lands inside the
// guard zones, so the look-ups need no range test.
TEST(ColourTables, GuardZonesCoverEverySum) {
    BuildColourTables();
    int nMinA = 0, nMaxA = 0, nMinC = 0, nMaxC = 0;
    for (int y = 0; y < 256; ++y)
        for (int c1 = 0; c1 < 256; ++c1) {
            const int aA[] = {g_iYTab[y] + g_iCrToR[c1], g_iYTab[y] + g_iCbToB[c1]};
            const int aC[] = {(g_iYFix[y] + g_iCrToRFix[c1]) >> 16,
                              (g_iYFix[y] + g_iCbToBFix[c1]) >> 16};
            for (int v : aA) {
                nMinA = std::min(nMinA, v);
                nMaxA = std::max(nMaxA, v);
            }
            for (int v : aC) {
                nMinC = std::min(nMinC, v);
                nMaxC = std::max(nMaxC, v);
            }
            for (int c2 = 0; c2 < 256; c2 += 255) {
                const int g = g_iYTab[y] + g_iCrToG[c1] + g_iCbToG[c2];
                const int gc = (g_iYFix[y] - g_iCrToGFix[c1] - g_iCbToGFix[c2]) >> 16;
                nMinA = std::min(nMinA, g);
                nMaxA = std::max(nMaxA, g);
                nMinC = std::min(nMinC, gc);
                nMaxC = std::max(nMaxC, gc);
            }
        }
    EXPECT_GE(nMinA, -256);
    EXPECT_LE(nMaxA, 511);
    EXPECT_GE(nMinC, -384);
    EXPECT_LE(nMaxC, 639);
}

// Threads racing to build see finished tables as soon as their call returns.
TEST(ColourTables, ConcurrentBuildsSeeCompleteTables) {
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&ok, i] {
            BuildColourTables();
            ok[i] =
                g_byClip[639] == 255 && g_iCbToBFix[255] == 127 * 132201 && g_iBTab565[511] == 0x1F;
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(ok[i]) << "thread " << i;
}

// The software path's conversion against BT.601 video range in floating point.
TEST(ColourTables, UyvyTo565MatchesBt601) {
    BuildColourTables();
    const uint8_t aSamples[] = {0, 16, 60, 128, 180, 235, 240, 255};
    for (uint8_t y : aSamples)
        for (uint8_t u : aSamples)
            for (uint8_t v : aSamples) {
                uint8_t aPair[4] = {u, y, v, y};
                ConvertUyvyTo565(aPair, 2, 1);
                uint16_t nPixel;
                std::memcpy(&nPixel, aPair, 2);
                const double yy = 1.16438 * (y - 16);
                const double aWant[3] = {yy + 1.59602 * (v - 128),
                                         yy - 0.81297 * (v - 128) - 0.39177 * (u - 128),
                                         yy + 2.01723 * (u - 128)};
                const int aGot[3] = {(nPixel >> 11) << 3, ((nPixel >> 5) & 63) << 2,
                                     (nPixel & 31) << 3};
                const int aStep[3] = {8, 4, 8};
                for (int c = 0; c < 3; ++c) {
                    const double want = std::clamp(aWant[c], 0.0, 255.0);
                    EXPECT_LE(std::abs(aGot[c] - want), aStep[c] + 0.5)
                        << "y " << int(y) << " u " << int(u) << " v " << int(v) << " channel " << c;
                }
            }
}

} // namespace
