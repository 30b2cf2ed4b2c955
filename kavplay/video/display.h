#pragma once

#include "kavplay.h"
#include "platform/critical_section.h"
#include "platform/draw_surface.h"
#include "video/osd_overlay.h"
#include "video/stretch_convert.h"
#include "video/uyvy_convert.h"

#include <cstdint>
#include <memory>

// How a display draws, chosen by Create from what the window's device can
// do; the numbers are the mode numbers of the drawing paths' descriptions.
enum class DrawMode : uint8_t {
    None = 0,  // neither path: nothing is shown
    Image = 1, // the picture converted in software into the window's image
    Gpu = 2,   // the UYVY or 4:2:0 picture converted and stretched by the GPU
};

// Shows decoded pictures, UYVY or 4:2:0, in the caller's window. Create, Draw and Release
// belong to the engine's render thread: the drawing device is an X connection
// of that thread's own.
class CDisplay {
public:
    CDisplay();
    CDisplay(const CDisplay&) = delete;
    CDisplay& operator=(const CDisplay&) = delete;
    virtual ~CDisplay();

    // Binds the window and builds what pictures of nWidth x nHeight need:
    // 1, or 0 on failure. Releases whatever an earlier Create built first.
    int Create(KV_WINDOW hWnd, int nWidth, int nHeight);
    // Gives up every drawing resource and unbinds the window; safe at any time.
    void Release();
    // Shows one picture of the size given to Create; nothing when not created.
    void Draw(const uint8_t* pPicture);
    // Whether DrawPlanar shows a picture now: created, and no text to paint
    // (a text is painted into a 4:2:2 copy, so its pictures come to Draw).
    bool TakesPlanar();
    // Shows a 4:2:0 picture of the size given to Create exactly as Draw shows
    // its UYVY conversion, read from where it lies; nothing when TakesPlanar
    // is false or the size is another.
    void DrawPlanar(const SPlanarPicture& picture);
    // True when the window has lost what Draw showed last (exposed, mapped,
    // resized) and the picture is to be drawn again; reads only what the
    // server has sent already.
    bool TakeRedraw();
    // The descriptor to sleep on for the window's news (see TakeRedraw), or
    // -1 when nothing draws into a window.
    int EventFd() const;

    // Sets or clears the line of text painted over every picture shown.
    int SetOsdText(int bShow, const char* pszText, int nPosition) {
        return m_Osd.SetOsdText(bShow, pszText, nPosition);
    }

    // Whether the last Create, successful or not, was for pictures of
    // nWidth x nHeight.
    bool Fits(int nWidth, int nHeight) const { return nWidth == m_nWidth && nHeight == m_nHeight; }

    // The path Create chose; None before the first Create.
    DrawMode Mode() const { return m_Mode; }

private:
    void DrawFourCC(const uint8_t* pPicture);
    void DrawGdi(const uint8_t* pPicture);

    KV_WINDOW m_hWnd = 0;
    std::unique_ptr<CDrawDevice> m_pDD;
    // Gpu: presents UYVY pictures.
    std::unique_ptr<CDrawSurface> m_pPrimary;
    // Image: the window's image, written by m_Stretch.
    std::unique_ptr<CImageSurface> m_pImage;
    CStretchConverter m_Stretch;
    // Gpu: the UYVY staging memory, m_nYUVPitch bytes per row, that a
    // picture is copied into when a text is painted over it or its width is
    // odd; other pictures go to the GPU from where they lie.
    uint8_t* m_pYUVSurface = nullptr;
    int m_nYUVPitch = 0;
    DrawMode m_Mode = DrawMode::None;
    int m_nHeight = 0;
    int m_nWidth = 0;
    // Image: m_nWidth x m_nHeight x 3 bytes; while a text is shown, the first
    // two per pixel hold the 4:2:2 copy it is painted into. Without a text the
    // picture is drawn from where it lies.
    uint8_t* m_pDrawBuffer = nullptr;
    CCriticalSection m_csDisplay;
    // Painted into the display's own copy of each picture, never into the
    // picture the callbacks and snapshots get.
    COsdOverlay m_Osd;
};

// Converts a 4:2:2 UYVY picture to RGB 5:6:5 in place (rows of 2 x nWidth
// bytes), with the BT.601 video-range tables. The two pixels of a pair share
// their U and V; the last pixel of an odd width has neutral V. The reference
// of what the software drawing path shows (CStretchConverter).
void ConvertUyvyTo565(uint8_t* pPixels, int nWidth, int nHeight);
