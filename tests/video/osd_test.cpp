#include "resources/fonts.h"
#include "video/osd_overlay.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Rows = std::array<uint16_t, 16>; // pixel rows of a glyph, bit 15 leftmost

// The glyph of a code point as unifont.hex has it: width and rows.
std::pair<int, Rows> UnifontGlyph(uint32_t cp) {
    char key[16];
    std::snprintf(key, sizeof key, "%04X:", cp);
    std::ifstream in(KAV_UNIFONT_HEX);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0)
            continue;
        const std::string hex = line.substr(5);
        const int width = hex.size() == 64 ? 16 : 8;
        const int digits = width / 4;
        Rows rows{};
        for (int j = 0; j < 16; ++j)
            rows[j] = static_cast<uint16_t>(std::stoul(hex.substr(j * digits, digits), nullptr, 16)
                                            << (16 - width));
        return {width, rows};
    }
    ADD_FAILURE() << "no glyph for U+" << key << " in " << KAV_UNIFONT_HEX;
    return {0, Rows{}};
}

Rows AsciiGlyph(uint8_t b) {
    Rows rows{};
    for (int j = 0; j < 16; ++j)
        rows[j] = static_cast<uint16_t>(g_pAsciiFont[b * 16 + j] << 8);
    return rows;
}

Rows HzGlyph(uint8_t hi, uint8_t lo) {
    const uint8_t* p = g_pHzFont + ((hi - 0xA1) * 94 + (lo - 0xA1)) * 32;
    Rows rows{};
    for (int j = 0; j < 16; ++j)
        rows[j] = static_cast<uint16_t>(p[2 * j] << 8 | p[2 * j + 1]);
    return rows;
}

bool HasInk(const Rows& rows) {
    for (uint16_t r : rows)
        if (r != 0)
            return true;
    return false;
}

TEST(Fonts, HaveTheSizesOfTheirLayouts) {
    EXPECT_EQ(g_nAsciiFontSize, 4096u);
    EXPECT_EQ(g_nHzFontSize, 267616u);
}

TEST(Fonts, SingleByteGlyphsAreUnifontsCodePage437Characters) {
    const std::pair<uint8_t, uint32_t> cases[] = {{'A', 0x41},    {'7', 0x37},    {0x01, 0x263A},
                                                  {0x7F, 0x2302}, {0xB3, 0x2502}, {0xE1, 0x00DF}};
    for (auto [b, cp] : cases) {
        auto [width, rows] = UnifontGlyph(cp);
        EXPECT_EQ(width, 8);
        EXPECT_TRUE(HasInk(rows)) << int(b);
        EXPECT_EQ(AsciiGlyph(b), rows) << "byte " << int(b);
    }
}

TEST(Fonts, Gb2312GlyphsAreUnifontsGlyphsOfTheirCharacters) {
    struct Case {
        uint8_t hi, lo;
        uint32_t cp;
    };
    // 中, the first and the last hanzi, a full-width letter, and a half-width
    // Greek letter that sits in the middle of its cell.
    const Case cases[] = {{0xD6, 0xD0, 0x4E2D},
                          {0xB0, 0xA1, 0x554A},
                          {0xF7, 0xFE, 0x9F44},
                          {0xA3, 0xC1, 0xFF21},
                          {0xA6, 0xC1, 0x03B1}};
    for (const Case& c : cases) {
        auto [width, rows] = UnifontGlyph(c.cp);
        if (width == 8)
            for (uint16_t& r : rows)
                r >>= 4;
        EXPECT_TRUE(HasInk(rows));
        EXPECT_EQ(HzGlyph(c.hi, c.lo), rows) << std::hex << int(c.hi) << int(c.lo);
    }
}

TEST(Fonts, Gb2312CodesWithoutACharacterAreBlank) {
    const std::pair<uint8_t, uint8_t> codes[] = {{0xA2, 0xA1}, {0xF8, 0xA1}, {0xF9, 0xFB}};
    for (auto [hi, lo] : codes)
        EXPECT_FALSE(HasInk(HzGlyph(hi, lo))) << std::hex << int(hi) << int(lo);
}

constexpr uint8_t kGuard = 0x5A;
constexpr uint8_t kPad = 0xEE;
constexpr int kGuardBytes = 64;
constexpr uint16_t kDarkFill = 0x4080;

// UYVY pixel memory of nHeight lines of nPitch bytes, every pixel the same
// word, the bytes past each line's pixels and guards around the memory marked.
class Picture {
public:
    Picture(int nWidth, int nHeight, int nPitch, uint16_t wFill = kDarkFill)
        : m_nWidth(nWidth), m_nHeight(nHeight), m_nPitch(nPitch), m_wFill(wFill),
          m_Bytes(static_cast<size_t>(nHeight) * nPitch + 2 * kGuardBytes, kGuard) {
        for (int line = 0; line < nHeight; ++line)
            for (int i = 0; i < nPitch; ++i)
                Line(line)[i] = i >= 2 * nWidth ? kPad : i % 2 ? wFill >> 8 : wFill & 0xFF;
    }
    uint8_t* Pixels() { return m_Bytes.data() + kGuardBytes; }
    uint8_t* Line(int line) { return Pixels() + static_cast<size_t>(line) * m_nPitch; }
    void SetWord(int line, int x, uint16_t w) {
        Line(line)[2 * x] = w & 0xFF;
        Line(line)[2 * x + 1] = w >> 8;
    }

    // The pixels that differ from the fill, as (line, x) -> word; fails the
    // test when a byte outside the pixels was touched.
    std::map<std::pair<int, int>, uint16_t> Changed() {
        for (int i = 0; i < kGuardBytes; ++i) {
            EXPECT_EQ(m_Bytes[i], kGuard) << "before the memory, byte " << i;
            EXPECT_EQ(m_Bytes[m_Bytes.size() - 1 - i], kGuard) << "after the memory, byte " << i;
        }
        std::map<std::pair<int, int>, uint16_t> changed;
        for (int line = 0; line < m_nHeight; ++line) {
            const uint8_t* p = Line(line);
            for (int i = 2 * m_nWidth; i < m_nPitch; ++i)
                EXPECT_EQ(p[i], kPad) << "line " << line << " byte " << i;
            for (int x = 0; x < m_nWidth; ++x) {
                const uint16_t w = static_cast<uint16_t>(p[2 * x] | p[2 * x + 1] << 8);
                if (w != m_wFill)
                    changed[{line, x}] = w;
            }
        }
        return changed;
    }

private:
    int m_nWidth, m_nHeight, m_nPitch;
    uint16_t m_wFill;
    std::vector<uint8_t> m_Bytes;
};

struct Cell {
    Rows rows;
    int width;
};
Cell A(uint8_t b) {
    return {AsciiGlyph(b), 8};
}
Cell Hz(uint8_t hi, uint8_t lo) {
    return {HzGlyph(hi, lo), 16};
}
Cell Blank() {
    return {Rows{}, 16};
}

// Where the cells' ink should land: glyph row j of a text at x on line
// firstLine + j * lineStep, inside a picture of nWidth x nHeight.
std::map<std::pair<int, int>, uint16_t> Expected(const std::vector<Cell>& cells, int x,
                                                 int firstLine, int lineStep, int nWidth,
                                                 int nHeight, uint16_t colour = kOsdLight) {
    std::map<std::pair<int, int>, uint16_t> ink;
    for (const Cell& cell : cells) {
        for (int j = 0; j < 16; ++j)
            for (int k = 0; k < cell.width; ++k) {
                const int line = firstLine + j * lineStep, px = x + k;
                if ((cell.rows[j] & (0x8000 >> k)) && px >= 0 && px < nWidth && line >= 0 &&
                    line < nHeight)
                    ink[{line, px}] = colour;
            }
        x += cell.width;
    }
    return ink;
}

const std::vector<Cell> kABZhong = {A('A'), A('B'), Hz(0xD6, 0xD0)};

TEST(OsdOverlay, SurfaceGeometryPutsGlyphRowsOnEverySecondLine) {
    // 352 x 576 with a pitch wider than the pixels, as video surfaces have.
    constexpr int W = 352, H = 576, kPitch = 768;
    const struct {
        int position, x, firstLine;
    } cases[] = {{0, 5, 10}, {1, 319, 10}, {2, 5, 536}, {3, 319, 536}};
    for (const auto& c : cases) {
        COsdOverlay osd;
        ASSERT_EQ(osd.SetOsdText(1, "AB\xD6\xD0", c.position), 1);
        Picture picture(W, H, kPitch);
        osd.DrawOsdOnSurface(picture.Pixels(), kPitch, W, H);
        EXPECT_EQ(picture.Changed(), Expected(kABZhong, c.x, c.firstLine, 2, W, H))
            << "position " << c.position;
    }
}

TEST(OsdOverlay, PictureGeometryPutsGlyphRowsOnConsecutiveLines) {
    constexpr int W = 352, H = 288;
    const struct { int position, x, firstLine; } cases[] = {{0, 5, 5}, {3, 319, 268}};
    for (const auto& c : cases) {
        COsdOverlay osd;
        ASSERT_EQ(osd.SetOsdText(1, "AB\xD6\xD0", c.position), 1);
        Picture picture(W, H, 2 * W);
        osd.DrawOsdOnPicture(picture.Pixels(), W, H);
        EXPECT_EQ(picture.Changed(), Expected(kABZhong, c.x, c.firstLine, 1, W, H))
            << "position " << c.position;
    }
}

TEST(OsdOverlay, ColourFollowsThePictureWithHysteresis) {
    constexpr int W = 64, H = 64;
    COsdOverlay osd;
    ASSERT_EQ(osd.SetOsdText(1, "A", 0), 1);
    const std::pair<uint16_t, uint16_t> steps[] = {
        {0x8080, kOsdLight}, {0x9000, kOsdLight}, {0xA080, kOsdLight}, {0xA100, kOsdDark},
        {0x8080, kOsdDark},  {0x6080, kOsdDark},  {0x607F, kOsdLight}};
    for (auto [sample, colour] : steps) {
        Picture picture(W, H, 2 * W, sample);
        osd.DrawOsdOnSurface(picture.Pixels(), 2 * W, W, H);
        EXPECT_EQ(picture.Changed(), Expected({A('A')}, 5, 10, 2, W, H, colour))
            << std::hex << "sample " << sample;
    }
    // A new text chooses afresh: bright first means dark.
    ASSERT_EQ(osd.SetOsdText(1, "A", 0), 1);
    Picture bright(W, H, 2 * W, 0x8081);
    osd.DrawOsdOnSurface(bright.Pixels(), 2 * W, W, H);
    EXPECT_EQ(bright.Changed(), Expected({A('A')}, 5, 10, 2, W, H, kOsdDark));
}

TEST(OsdOverlay, EachCharacterSamplesTheMiddleOfItsOwnCell) {
    constexpr int W = 64, H = 64;
    COsdOverlay osd;
    ASSERT_EQ(osd.SetOsdText(1, "A\xD6\xD0", 0), 1);
    // A bright picture, dark under the middle of the 'A' cell, overlay pixel
    // (5 + 4, 5 + 8) on surface line 26, and dark 4 pixels left of the middle
    // of the GB2312 cell, which starts at 13.
    Picture picture(W, H, 2 * W, 0xC080);
    const std::pair<int, int> darkSpots[] = {{26, 9}, {26, 17}};
    for (auto [line, x] : darkSpots)
        picture.SetWord(line, x, 0x3080);
    osd.DrawOsdOnSurface(picture.Pixels(), 2 * W, W, H);
    auto expected = Expected({A('A')}, 5, 10, 2, W, H, kOsdLight);
    expected.merge(Expected({Hz(0xD6, 0xD0)}, 13, 10, 2, W, H, kOsdDark));
    for (auto spot : darkSpots)
        expected.emplace(spot, 0x3080);
    EXPECT_EQ(picture.Changed(), expected);
}

TEST(OsdOverlay, ArgumentsOfATextRequest) {
    const struct {
        int show;
        const char* text;
        int position;
        int valid;
    } cases[] = {
        {1, "0123456789ABCDEF", 3, 1},
        {1, "0123456789ABCDEFG", 0, 0},
        {1, nullptr, 0, 0},
        {1, "A", 4, 0},
        {1, "A", -1, 0},
        {0, nullptr, 7, 1},
        {0, "0123456789ABCDEFG", -1, 1},
        {1, "", 2, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OsdArgumentsValid(c.show, c.text, c.position), c.valid)
            << c.show << " " << (c.text ? c.text : "(null)") << " " << c.position;
        COsdOverlay osd;
        EXPECT_EQ(osd.SetOsdText(c.show, c.text, c.position), c.valid);
    }
}

TEST(OsdOverlay, SixteenBytesAreShownAndARefusedTextLeavesThemInPlace) {
    constexpr int W = 352, H = 288;
    COsdOverlay osd;
    ASSERT_EQ(osd.SetOsdText(1, "0123456789ABCDEF", 1), 1);
    ASSERT_EQ(osd.SetOsdText(1, "0123456789ABCDEFG", 0), 0);
    ASSERT_EQ(osd.SetOsdText(1, "X", 4), 0);
    std::vector<Cell> cells;
    for (char c : std::string("0123456789ABCDEF"))
        cells.push_back(A(static_cast<uint8_t>(c)));
    Picture picture(W, H, 2 * W);
    osd.DrawOsdOnSurface(picture.Pixels(), 2 * W, W, H);
    // trunc(352 - 16 * 8.125) = 222: the text ends 2 pixels before the edge.
    EXPECT_EQ(picture.Changed(), Expected(cells, 222, 10, 2, W, H));
}

TEST(OsdOverlay, SwitchedOffOrEmptyTextPaintsNothing) {
    constexpr int W = 128, H = 96;
    const std::pair<int, const char*> requests[] = {{0, nullptr}, {1, ""}};
    for (auto [show, text] : requests) {
        COsdOverlay osd;
        ASSERT_EQ(osd.SetOsdText(1, "AB", 0), 1);
        ASSERT_EQ(osd.SetOsdText(show, text, 2), 1);
        Picture picture(W, H, 2 * W);
        osd.DrawOsdOnSurface(picture.Pixels(), 2 * W, W, H);
        EXPECT_TRUE(picture.Changed().empty()) << show;
    }
    COsdOverlay fresh;
    Picture picture(W, H, 2 * W);
    fresh.DrawOsdOnPicture(picture.Pixels(), W, H);
    EXPECT_TRUE(picture.Changed().empty());
}

TEST(OsdOverlay, TextThatDoesNotFitIsCutAtThePictureEdges) {
    const char* text = "\xD6\xD0"
                       "ABCDEFGHIJKLMN"; // 16 bytes, 128 pixels
    std::vector<Cell> cells = {Hz(0xD6, 0xD0)};
    for (char c : std::string("ABCDEFGHIJKLMN"))
        cells.push_back(A(static_cast<uint8_t>(c)));
    const struct {
        int width, height, position, x, firstLine;
        bool surface;
    } cases[] = {
        {101, 576, 0, 5, 10, true},   // runs past the right edge
        {101, 576, 1, -29, 10, true}, // starts left of the picture
        {101, 30, 0, 5, 10, true},    // too few lines for a top corner
        {101, 30, 3, -29, -10, true}, // bottom corner above the first line
        {120, 12, 2, 5, -8, false},   // consecutive lines, no room at all
    };
    for (const auto& c : cases) {
        COsdOverlay osd;
        ASSERT_EQ(osd.SetOsdText(1, text, c.position), 1);
        const int pitch = c.surface ? 2 * c.width + 54 : 2 * c.width;
        Picture picture(c.width, c.height, pitch);
        if (c.surface)
            osd.DrawOsdOnSurface(picture.Pixels(), pitch, c.width, c.height);
        else
            osd.DrawOsdOnPicture(picture.Pixels(), c.width, c.height);
        const auto expected =
            Expected(cells, c.x, c.firstLine, c.surface ? 2 : 1, c.width, c.height);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(picture.Changed(), expected) << c.width << "x" << c.height << " " << c.position;
    }
}

TEST(OsdOverlay, CodesOutsideTheFontDrawNothingButKeepTheirCell) {
    const struct {
        const char* text;
        std::vector<Cell> cells;
    } cases[] = {
        {"\xF9\xFC"
         "A",
         {Blank(), A('A')}}, // past the font's last glyph
        {"\xFE\xFE"
         "A",
         {Blank(), A('A')}}, // a lead byte past row 0xF9
        {"\xB0\x41"
         "B",
         {Blank(), A('B')}}, // a partner below 0xA1
        {"\xB0\xFF"
         "B",
         {Blank(), A('B')}}, // a partner above 0xFE
        {"A\xB0", {A('A')}}, // a lead byte that ends the text
    };
    constexpr int W = 128, H = 96;
    for (const auto& c : cases) {
        COsdOverlay osd;
        ASSERT_EQ(osd.SetOsdText(1, c.text, 0), 1);
        Picture picture(W, H, 2 * W);
        osd.DrawOsdOnSurface(picture.Pixels(), 2 * W, W, H);
        EXPECT_EQ(picture.Changed(), Expected(c.cells, 5, 10, 2, W, H)) << c.text;
    }
}

TEST(OsdOverlay, APictureShowsTheOldOrTheNewTextWhole) {
    constexpr int W = 160, H = 96;
    const auto oldInk = Expected({A('A'), A('A'), A('A'), A('A')}, 5, 10, 2, W, H);
    const auto newInk = Expected({Hz(0xD6, 0xD0), Hz(0xD6, 0xD0)}, 5, 10, 2, W, H);
    COsdOverlay osd;
    osd.SetOsdText(1, "AAAA", 0);
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; !done; ++i)
            osd.SetOsdText(1, i % 2 ? "AAAA" : "\xD6\xD0\xD6\xD0", 0);
    });
    int mixed = 0;
    for (int i = 0; i < 300; ++i) {
        Picture picture(W, H, 2 * W);
        osd.DrawOsdOnSurface(picture.Pixels(), 2 * W, W, H);
        const auto ink = picture.Changed();
        mixed += ink != oldInk && ink != newInk;
    }
    done = true;
    setter.join();
    EXPECT_EQ(mixed, 0);
}

} // namespace
