#pragma once

#include <cstddef>
#include <cstdint>

// The two bitmap fonts built into the library, generated at build time.
//
// Single-byte font: 256 glyphs of 8 x 16 pixels, 16 bytes each; the glyph of
// byte b starts at b * 16, byte j is pixel row j (top first), bit 7 leftmost.
//
// GB2312 font: 16 x 16 glyphs of 32 bytes in row and cell order, rows 0xA1 to
// 0xF8 whole and row 0xF9 up to cell 0xFB; the glyph of (hi, lo) starts at
// ((hi - 0xA1) * 94 + (lo - 0xA1)) * 32; row j is bytes 2j (left eight pixels)
// and 2j + 1 (right eight), bit 7 leftmost in each.
inline constexpr int kAsciiGlyphBytes = 16;
inline constexpr int kAsciiFontBytes = 256 * kAsciiGlyphBytes;
inline constexpr int kHzGlyphBytes = 32;
inline constexpr int kHzFontGlyphs = 8363;
inline constexpr int kHzFontBytes = kHzFontGlyphs * kHzGlyphBytes;

// Linked into the library as constant data, so the loader resolves them when
// the library loads and they are never null.
extern const uint8_t* const g_pAsciiFont;
extern const uint8_t* const g_pHzFont;
extern const size_t g_nAsciiFontSize;
extern const size_t g_nHzFontSize;
