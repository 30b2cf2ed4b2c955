#include <gtest/gtest.h>

#include "video/color_tables.h"
#include "video/display.h"
#include "video/stretch_convert.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The reference drawing of the software path: the whole picture converted to
// 5:6:5, every 5:6:5 value widened by bit replication into the window's masks,
// then stretched by the nearest source pixel of each target pixel's centre.
uint32_t PlaceReference(uint32_t nValue8, uint32_t nMask) {
    if (!nMask)
        return 0;
    int nShift = 0;
    while (!((nMask >> nShift) & 1u))
        ++nShift;
    int nBits = 0;
    while (nShift + nBits < 32 && ((nMask >> (nShift + nBits)) & 1u))
        ++nBits;
    const uint32_t nScaled = nBits >= 8 ? nValue8 << (nBits - 8) : nValue8 >> (8 - nBits);
    return nScaled << nShift;
}

uint32_t WindowPixel(uint16_t n565, const SImageFormat& f) {
    const uint32_t r5 = n565 >> 11, g6 = (n565 >> 5) & 63, b5 = n565 & 31;
    return f.nOpaque | PlaceReference((r5 << 3) | (r5 >> 2), f.nRedMask) |
           PlaceReference((g6 << 2) | (g6 >> 4), f.nGreenMask) |
           PlaceReference((b5 << 3) | (b5 >> 2), f.nBlueMask);
}

std::vector<uint8_t> ReferenceImage(const std::vector<uint8_t>& picture, int nWidth, int nHeight,
                                    const SImageTarget& t) {
    std::vector<uint8_t> converted = picture;
    ConvertUyvyTo565(converted.data(), nWidth, nHeight);
    std::vector<uint8_t> image(static_cast<size_t>(t.nPitch) * t.nHeight, 0xEE);
    const int nBytes = t.format.nBytesPerPixel;
    for (int y = 0; y < t.nHeight; ++y) {
        const int nRow = static_cast<int>((2ll * y + 1) * nHeight / (2ll * t.nHeight));
        for (int x = 0; x < t.nWidth; ++x) {
            const int nColumn = static_cast<int>((2ll * x + 1) * nWidth / (2ll * t.nWidth));
            uint16_t n565;
            std::memcpy(&n565, &converted[(static_cast<size_t>(nRow) * nWidth + nColumn) * 2], 2);
            const uint32_t nPixel = WindowPixel(n565, t.format);
            std::memcpy(&image[static_cast<size_t>(y) * t.nPitch + x * nBytes], &nPixel, nBytes);
        }
    }
    return image;
}

struct FormatCase {
    const char* pszName;
    SImageFormat format;
};

// Besides the usual ones: 16-bit masks with opaque bits, narrower than
// 5:6:5, wider than it, and with a channel the image has not.
const FormatCase kFormats[] = {
    {"565", {2, 0xF800, 0x07E0, 0x001F, 0}},
    {"555", {2, 0x7C00, 0x03E0, 0x001F, 0}},
    {"1555 opaque", {2, 0x7C00, 0x03E0, 0x001F, 0x8000}},
    {"444", {2, 0x0F00, 0x00F0, 0x000F, 0}},
    {"16-bit wide red", {2, 0xFC00, 0x03E0, 0x001F, 0}},
    {"16-bit no blue", {2, 0xF800, 0x07E0, 0, 0}},
    {"32 no green", {4, 0xFF0000, 0, 0x0000FF, 0}},
    {"24 packed", {3, 0xFF0000, 0x00FF00, 0x0000FF, 0}},
    {"32 RGB", {4, 0xFF0000, 0x00FF00, 0x0000FF, 0}},
    {"32 BGR", {4, 0x0000FF, 0x00FF00, 0xFF0000, 0}},
    {"32 alpha", {4, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000}},
    {"30-bit", {4, 0x3FF00000, 0x000FFC00, 0x000003FF, 0}},
};

struct SizeCase {
    int nWidth, nHeight;    // the picture
    int nTargetW, nTargetH; // the window
};

// Down and up, odd widths with their lone last pixel, line-doubled field
// pictures, HD and the largest pictures; shrinks whose eight target columns
// lie within sixteen source pixels (by 1.5 and by 2) and further apart, rows
// and sixteen-pixel runs that end short of a whole step, rows sampled twice.
const SizeCase kSizes[] = {
    {704, 576, 320, 256},   {704, 576, 1024, 768}, {352, 288, 352, 288},  {703, 575, 321, 255},
    {63, 16, 63, 16},       {63, 17, 200, 3},      {176, 144, 1023, 767}, {1920, 1080, 320, 180},
    {4096, 2304, 640, 361}, {704, 576, 1, 1},      {2, 2, 9, 5},          {1920, 30, 1280, 20},
    {960, 8, 480, 4},       {961, 9, 479, 5},      {1000, 20, 57, 7},     {705, 9, 1031, 13},
    {37, 5, 37, 11},        {47, 3, 93, 6},
};

std::vector<uint8_t> RandomPicture(int nWidth, int nHeight, unsigned nSeed) {
    std::mt19937 rng(nSeed);
    std::vector<uint8_t> picture(static_cast<size_t>(2) * nWidth * nHeight);
    for (size_t i = 0; i < picture.size(); i += 2) {
        const uint32_t n = rng();
        std::memcpy(&picture[i], &n, 2);
    }
    return picture;
}

// A field picture as the engine hands it on: each decoded row twice.
void DoubleLines(std::vector<uint8_t>& picture, int nWidth, int nHeight) {
    const size_t nRow = static_cast<size_t>(2) * nWidth;
    for (int y = 1; y < nHeight; y += 2)
        std::memcpy(&picture[y * nRow], &picture[(y - 1) * nRow], nRow);
}

std::vector<int> Levels() {
    std::vector<int> levels;
    for (int n : {STRETCH_SCALAR, STRETCH_AVX2, STRETCH_AVX512})
        if (StretchLevelSupported(n))
            levels.push_back(n);
    return levels;
}

class StretchConvert : public ::testing::Test {
protected:
    void SetUp() override { BuildColourTables(); }

    // Draws with the level into an image whose rows carry padding, which must
    // keep its bytes.
    static std::vector<uint8_t> Draw(CStretchConverter& converter, int nLevel,
                                     const std::vector<uint8_t>& picture, int nWidth, int nHeight,
                                     SImageTarget* pTarget) {
        std::vector<uint8_t> image(static_cast<size_t>(pTarget->nPitch) * pTarget->nHeight, 0xEE);
        pTarget->pPixels = image.data();
        converter.ConvertAt(nLevel, picture.data(), nWidth, nHeight, *pTarget);
        return image;
    }
};

TEST_F(StretchConvert, MatchesTheWholePictureConvertedThenStretched) {
    const std::vector<int> levels = Levels();
    std::vector<std::vector<uint8_t>> pictures;
    for (const SizeCase& s : kSizes) {
        pictures.push_back(RandomPicture(s.nWidth, s.nHeight, unsigned(pictures.size())));
        if (s.nWidth == 704 && s.nHeight == 576)
            DoubleLines(pictures.back(), s.nWidth, s.nHeight);
    }
    for (const FormatCase& f : kFormats) {
        // One converter a level through every size, as a display meets resizes.
        std::vector<CStretchConverter> converters(levels.size());
        for (size_t n = 0; n < std::size(kSizes); ++n) {
            const SizeCase& s = kSizes[n];
            const std::vector<uint8_t>& picture = pictures[n];
            const int nBytes = f.format.nBytesPerPixel;
            SImageTarget target = {nullptr, s.nTargetW * nBytes + 12, s.nTargetW, s.nTargetH,
                                   f.format};
            const std::vector<uint8_t> want = ReferenceImage(picture, s.nWidth, s.nHeight, target);
            for (size_t i = 0; i < levels.size(); ++i)
                EXPECT_TRUE(Draw(converters[i], levels[i], picture, s.nWidth, s.nHeight, &target) ==
                            want)
                    << "level " << levels[i] << ", " << f.pszName << ", " << s.nWidth << "x"
                    << s.nHeight << " into " << s.nTargetW << "x" << s.nTargetH;
        }
    }
}

// A 4:2:0 picture read from its planes (rows with padding past the width)
// gives the pixels of its UYVY conversion drawn, at every size and format.
TEST_F(StretchConvert, PlanarPicturesMatchTheirUyvyConversion) {
    const std::vector<int> levels = Levels();
    for (const FormatCase& f : kFormats) {
        std::vector<CStretchConverter> converters(levels.size());
        for (size_t n = 0; n < std::size(kSizes); ++n) {
            const SizeCase& s = kSizes[n];
            const int nPitch = (s.nWidth + 1) / 2 * 2 + 32;
            const std::vector<uint8_t> planes =
                RandomPicture(nPitch, s.nHeight + (s.nHeight + 1) / 2, unsigned(n));
            const SPlanarPicture picture = {planes.data(),
                                            planes.data() + size_t(nPitch) * s.nHeight,
                                            planes.data() + size_t(nPitch) * s.nHeight + nPitch / 2,
                                            s.nWidth,
                                            s.nHeight,
                                            nPitch,
                                            nPitch};
            std::vector<uint8_t> uyvy(static_cast<size_t>(2) * s.nWidth * s.nHeight);
            ConvertToUyvy(picture, uyvy.data());
            const int nBytes = f.format.nBytesPerPixel;
            SImageTarget target = {nullptr, s.nTargetW * nBytes + 12, s.nTargetW, s.nTargetH,
                                   f.format};
            const std::vector<uint8_t> want = ReferenceImage(uyvy, s.nWidth, s.nHeight, target);
            for (size_t i = 0; i < levels.size(); ++i) {
                std::vector<uint8_t> image(static_cast<size_t>(target.nPitch) * target.nHeight,
                                           0xEE);
                target.pPixels = image.data();
                converters[i].ConvertPlanarAt(levels[i], picture, target);
                EXPECT_TRUE(image == want)
                    << "level " << levels[i] << ", " << f.pszName << ", " << s.nWidth << "x"
                    << s.nHeight << " into " << s.nTargetW << "x" << s.nTargetH;
            }
        }
    }
}

// Every luma, U and V together, at one to one and shrunk by one column (the
// shrink converts the sampled pixels on their own): the arithmetic of each
// level gives the tables' values for every sample.
TEST_F(StretchConvert, EverySampleGivesTheTablesPixel) {
    const int nWidth = 2048, nHeight = 8192; // 256 luma x 256 U x 256 V, two pixels a pair
    std::vector<uint8_t> picture(static_cast<size_t>(2) * nWidth * nHeight);
    size_t i = 0;
    for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; ++v)
            for (int y = 0; y < 256; y += 2) {
                picture[i++] = static_cast<uint8_t>(u);
                picture[i++] = static_cast<uint8_t>(y);
                picture[i++] = static_cast<uint8_t>(v);
                picture[i++] = static_cast<uint8_t>(y + 1);
            }
    const FormatCase& f = kFormats[3];
    for (int nTargetW : {nWidth, nWidth - 1}) {
        SImageTarget target = {nullptr, nTargetW * 4, nTargetW, nHeight, f.format};
        const std::vector<uint8_t> want = ReferenceImage(picture, nWidth, nHeight, target);
        for (int nLevel : Levels()) {
            CStretchConverter converter;
            EXPECT_TRUE(Draw(converter, nLevel, picture, nWidth, nHeight, &target) == want)
                << "level " << nLevel << ", into " << nTargetW;
        }
    }
}

} // namespace
