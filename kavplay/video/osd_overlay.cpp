#include "video/osd_overlay.h"

#include "resources/fonts.h"

#include <algorithm>
#include <cstring>

namespace {

// Light on dark pictures, dark on bright ones; a colour once chosen changes
// only when the picture under it moves well past the middle, so that it does
// not flicker from picture to picture.
uint16_t ChooseOsdColour(uint16_t wSample, uint16_t wColor) {
    if (wSample > 0x8080) {
        if (wColor == 0 || (wColor == kOsdLight && wSample > 0xA080))
            return kOsdDark;
        return wColor;
    }
    if (wColor == 0 || (wColor == kOsdDark && wSample < 0x6080))
        return kOsdLight;
    return wColor;
}

uint16_t ReadWord(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void WriteWord(uint8_t* p, uint16_t w) {
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
}

} // namespace

int OsdArgumentsValid(int bShow, const char* pszText, int nPosition) {
    if (bShow == 0)
        return 1;
    return pszText != nullptr && strnlen(pszText, kOsdMaxBytes + 1) <= kOsdMaxBytes &&
           nPosition >= int(OsdCorner::TopLeft) && nPosition <= int(OsdCorner::BottomRight);
}

COsdOverlay::COsdOverlay() {
    ClearOsd();
}

int COsdOverlay::SetOsdText(int bShow, const char* pszText, int nPosition) {
    if (!OsdArgumentsValid(bShow, pszText, nPosition))
        return 0;
    CAutoLock lock(&m_csOsd);
    ClearOsd();
    if (bShow != 0) {
        m_nOsdLength = static_cast<int32_t>(std::strlen(pszText));
        m_Corner = static_cast<OsdCorner>(nPosition);
        m_bOsdEnable = 1;
        LoadOsdGlyphs(pszText);
    }
    return 1;
}

void COsdOverlay::ClearOsd() {
    CAutoLock lock(&m_csOsd);
    m_bOsdEnable = 0;
    m_nOsdLength = 0;
    m_Corner = OsdCorner::TopLeft;
    for (OsdChar& ch : m_OsdChars)
        ch = OsdChar{};
}

// A lead byte takes the next byte with it. A pair that names no glyph of the
// GB2312 font (a partner below 0xA1 or above 0xFE, a lead byte that ends the
// text, a code past the font's last) keeps its two-byte cell but stays blank.
void COsdOverlay::LoadOsdGlyphs(const char* pszText) {
    const auto* pText = reinterpret_cast<const uint8_t*>(pszText);
    int nEntry = 0;
    for (int i = 0; i < m_nOsdLength; ++nEntry) {
        OsdChar& ch = m_OsdChars[nEntry];
        const uint8_t b = pText[i];
        if (b >= 0xA1) {
            const uint8_t lo = i + 1 < m_nOsdLength ? pText[i + 1] : 0;
            const int nIndex = (b - 0xA1) * 94 + (lo - 0xA1);
            ch.kind = GlyphKind::Gb2312;
            if (lo >= 0xA1 && lo <= 0xFE && nIndex < kHzFontGlyphs) {
                ch.nFontOffset = nIndex * kHzGlyphBytes;
                std::memcpy(ch.abyGlyph, g_pHzFont + ch.nFontOffset, kHzGlyphBytes);
            } else {
                ch.nFontOffset = -1;
            }
            i += 2;
        } else {
            ch.kind = GlyphKind::Single;
            ch.nFontOffset = b * kAsciiGlyphBytes;
            std::memcpy(ch.abyGlyph, g_pAsciiFont + ch.nFontOffset, kAsciiGlyphBytes);
            i += 1;
        }
    }
}

bool COsdOverlay::Shown() {
    CAutoLock lock(&m_csOsd);
    return m_bOsdEnable == 1 && m_nOsdLength != 0;
}

void COsdOverlay::DrawOsd(uint8_t* pPixels, int nRowParam, int nWidth, int nHeight, int nPitch) {
    CAutoLock lock(&m_csOsd);
    if (m_bOsdEnable != 1 || m_nOsdLength == 0)
        return;
    if (pPixels == nullptr || nWidth <= 0 || nHeight <= 0 || nRowParam <= 0 ||
        nPitch < 2 * static_cast<int64_t>(nWidth) ||
        (2 * static_cast<int64_t>(nRowParam)) % nPitch != 0)
        return;
    const size_t nRowBytes = 2 * static_cast<size_t>(nRowParam);
    // Overlay rows the memory holds: nHeight / 2 on a surface, nHeight on a
    // plain picture.
    const int nRows = static_cast<int>(nHeight / (nRowBytes / nPitch));

    const bool bRight = m_Corner == OsdCorner::TopRight || m_Corner == OsdCorner::BottomRight;
    const bool bBottom = m_Corner == OsdCorner::BottomLeft || m_Corner == OsdCorner::BottomRight;
    const int x = bRight ? static_cast<int>(nWidth - m_nOsdLength * 8.125) : 5;
    const int y = bBottom ? nRows - 20 : 5;
    const int j0 = std::max(0, -y);
    const int j1 = std::min(16, nRows - y);

    int cx = x;
    for (int i = 0, nBytes = 0; i < kOsdMaxBytes && nBytes < m_nOsdLength; ++i) {
        OsdChar& ch = m_OsdChars[i];
        const bool bWide = ch.kind == GlyphKind::Gb2312;
        const int nCell = bWide ? 16 : 8;
        nBytes += bWide ? 2 : 1;
        const int k0 = std::max(0, -cx);
        const int k1 = std::min(nCell, nWidth - cx);
        if (k0 < k1 && j0 < j1) {
            // The middle of the cell, read before the character is painted;
            // for a cell cut by an edge, the nearest pixel inside.
            const int sx = std::clamp(cx + nCell / 2, 0, nWidth - 1);
            const int sr = std::clamp(y + 8, 0, nRows - 1);
            ch.wColor = ChooseOsdColour(ReadWord(pPixels + sr * nRowBytes + 2 * sx), ch.wColor);
            for (int j = j0; j < j1; ++j) {
                const unsigned bits =
                    bWide ? ch.abyGlyph[2 * j] << 8 | ch.abyGlyph[2 * j + 1] : ch.abyGlyph[j] << 8;
                uint8_t* pRow = pPixels + (y + j) * nRowBytes;
                for (int k = k0; k < k1; ++k) {
                    if (bits & (0x8000u >> k))
                        WriteWord(pRow + 2 * static_cast<size_t>(cx + k), ch.wColor);
                }
            }
        }
        cx += nCell;
    }
}
