#pragma once

#include "platform/critical_section.h"

#include <cstdint>

// Which font a character of the on-screen text comes from.
enum class GlyphKind : uint8_t {
    Single = 0, // single-byte character, 8 x 16
    Gb2312 = 1, // GB2312 character, 16 x 16
};

// The corner the on-screen text sits in; the numbers are the callers' positions.
enum class OsdCorner : int32_t {
    TopLeft = 0,
    TopRight = 1,
    BottomLeft = 2,
    BottomRight = 3,
};

// One character of the on-screen text, its glyph copied out of its font so
// that painting never touches font memory.
struct OsdChar {
    int32_t nFontOffset; // offset of the glyph in its font; -1 for a code that has none
    GlyphKind kind;
    uint8_t abyGlyph[32];
    uint16_t wColor; // 0 until painted once, then kOsdLight or kOsdDark
};

inline constexpr int kOsdMaxBytes = 16;
// Colour words as they sit at a pixel's two bytes of UYVY data: luma * 256 +
// chroma, here with neutral chroma.
inline constexpr uint16_t kOsdLight = 0xF080;
inline constexpr uint16_t kOsdDark = 0x1080;

// Test of a text request before it reaches a display: 1 when it may be set.
// Switching the text off (show 0) always passes; showing needs a text of at
// most 16 bytes and a corner from 0 to 3.
int OsdArgumentsValid(int bShow, const char* pszText, int nPosition);

// One line of up to 16 bytes of text (single-byte characters below 0xA1,
// GB2312 characters from a lead byte of 0xA1 up), burnt into a 4:2:2 picture
// in one of the four corners, each character light or dark against the
// picture under it. The display owns one and paints it into its own copy of
// each picture; the caller's thread sets the text while the render thread
// paints, both under the overlay lock.
class COsdOverlay {
public:
    COsdOverlay();
    COsdOverlay(const COsdOverlay&) = delete;
    COsdOverlay& operator=(const COsdOverlay&) = delete;
    virtual ~COsdOverlay() = default;

    // Replaces the whole text state: show 0 switches the text off, otherwise
    // the text is shown at nPosition (0 top-left, 1 top-right, 2 bottom-left,
    // 3 bottom-right). The text is copied as glyphs, so the caller's buffer
    // may go once this returns. Arguments that fail OsdArgumentsValid change
    // nothing and give 0.
    int SetOsdText(int bShow, const char* pszText, int nPosition);
    void ClearOsd();
    // Whether a text is shown, that is whether DrawOsd paints anything.
    bool Shown();

    // Paints the text into 4:2:2 pixel memory of nHeight lines of nPitch
    // bytes, nWidth pixels of two bytes each at the start of every line.
    // Overlay pixel (x, r) is the 16-bit word at r * 2 * nRowParam + 2 * x;
    // 2 * nRowParam must be a whole number of lines. The bottom corners sit
    // 20 overlay rows above the last overlay row the memory holds. Pixels
    // outside the picture are neither sampled nor painted, so a text that
    // does not fit is cut off at the edges.
    void DrawOsd(uint8_t* pPixels, int nRowParam, int nWidth, int nHeight, int nPitch);

    // A locked video surface: the row parameter is the pitch in bytes, so
    // overlay row r lands on line 2r and the glyphs are drawn on every
    // second line, 32 lines tall, the bottom corners starting at line
    // 2 * (nHeight / 2 - 20).
    void DrawOsdOnSurface(uint8_t* pSurface, int nPitch, int nWidth, int nHeight) {
        DrawOsd(pSurface, nPitch, nWidth, nHeight, nPitch);
    }
    // A plain copy of the picture with rows of exactly 2 * nWidth bytes, as
    // the software drawing path keeps it. The row parameter is the width, so
    // overlay rows are consecutive lines: the glyphs keep their 16-line shape
    // and the bottom corners start at line nHeight - 20, at the bottom of the
    // picture where users look for them, not in its middle.
    void DrawOsdOnPicture(uint8_t* pPicture, int nWidth, int nHeight) {
        DrawOsd(pPicture, nWidth, nWidth, nHeight, 2 * nWidth);
    }

private:
    void LoadOsdGlyphs(const char* pszText);

    int32_t m_bOsdEnable;
    int32_t m_nOsdLength;
    OsdCorner m_Corner;
    OsdChar m_OsdChars[kOsdMaxBytes];
    CCriticalSection m_csOsd;
};
