#pragma once

#include <cstdint>
#include <memory>

// Drawing pictures into a window of another program (an X11 window id) on a
// connection of our own. A device and the surfaces made from it belong to the
// thread that opened the device: every call is made there. Surfaces go before
// their device.

// Capability bits reported by CDrawDevice::GetCaps.
constexpr uint32_t kDrawCapsBlt = 0x40;        // the window can take stretched RGB images
constexpr uint32_t kDrawCapsBltFourCC = 0x100; // the GPU can convert and stretch UYVY

// A 4:2:0 picture as a decoder leaves it: three planes, the chroma planes of
// (width + 1) / 2 samples and (height + 1) / 2 rows, each plane's rows its
// pitch apart. Luma is read in whole pairs: its pitch is even and, for an
// odd width, larger than the width.
struct SPlanarPixels {
    const uint8_t* pY;
    const uint8_t* pU;
    const uint8_t* pV;
    int nLumaPitch;
    int nChromaPitch;
};

// One picture target bound to a window. Show never ends the process: a window
// that has gone, or any X or GL error, skips the picture, and whatever has to be
// rebuilt is rebuilt on a later picture.
class CDrawSurface {
public:
    virtual ~CDrawSurface() = default;
    // Shows a picture of the surface's size, rows nPitch bytes apart, stretched
    // over the window's client area: 1 shown, 0 skipped. A UYVY surface reads
    // whole pairs (4 x ceil(width / 2) bytes a row) and needs nPitch a multiple of 4.
    virtual int Show(const uint8_t* pPixels, int nPitch) = 0;
    // Shows a 4:2:0 picture of the surface's size as Show shows its UYVY
    // conversion: the same pixels on screen, the last pixel of an odd width
    // with neutral V as the padding of a UYVY row gives it. 1 shown, 0 skipped.
    virtual int ShowPlanar(const SPlanarPixels& picture) = 0;
    // 1 when the window has been exposed, mapped or resized since the last
    // Show, so that what it showed is gone: the picture is to be shown again.
    // Reads only what the server has sent already; no round trip.
    virtual int TakeRedraw() = 0;
    // The descriptor on which the server's news of the window arrives, for a
    // thread to sleep on until TakeRedraw may have something; -1 when there
    // is none (the connection broke). Its news is read by TakeRedraw only.
    virtual int EventFd() const = 0;
};

// Pixel layout of a window's image: nBytesPerPixel (2, 3 or 4) bytes a pixel
// in this machine's byte order (3-byte pixels are the low three bytes of the
// value), each colour in its mask; nOpaque holds the bits outside the colour
// masks that a 32-bit visual wants set (alpha).
struct SImageFormat {
    int nBytesPerPixel;
    uint32_t nRedMask;
    uint32_t nGreenMask;
    uint32_t nBlueMask;
    uint32_t nOpaque;
};

// Pixel memory of the window's client area for one picture.
struct SImageTarget {
    uint8_t* pPixels;
    int nPitch; // bytes from one row to the next
    int nWidth;
    int nHeight;
    SImageFormat format;
};

// Images in the window's own pixel format, put over the whole client area.
// The memory handed out by Lock is the caller's until Present; Lock waits for
// the server to have read the image put before, so one image serves every
// picture and no picture costs a round trip to the server.
class CImageSurface {
public:
    virtual ~CImageSurface() = default;
    // 1 with the memory of an image of the client area's present size, 0 when
    // the picture is to be skipped (window gone, image not had).
    virtual int Lock(SImageTarget* pTarget) = 0;
    // Puts the image written since Lock: 1 sent, 0 skipped.
    virtual int Present() = 0;
    // As CDrawSurface::TakeRedraw, since the last Present.
    virtual int TakeRedraw() = 0;
    // As CDrawSurface::EventFd.
    virtual int EventFd() const = 0;
};

class CDrawDevice {
public:
    // A fresh connection to the X server of $DISPLAY, or nullptr without one.
    static std::unique_ptr<CDrawDevice> Open();
    virtual ~CDrawDevice() = default;

    // What the device offers for drawing into the window: 1 with the kDrawCaps*
    // bits in *pCaps, 0 when the connection has failed. kDrawCapsBltFourCC means
    // GLX 1.3 with a configuration for the window's screen; whether shaders and
    // a texture of the picture's size can be had shows when the UYVY surface is made.
    virtual int GetCaps(unsigned long nWindow, uint32_t* pCaps) = 0;
    // 1 when the window exists and can be drawn into.
    virtual int CheckWindow(unsigned long nWindow) = 0;

    // UYVY and 4:2:0 pictures, converted (BT.601 video range) and stretched by
    // the GPU into the client area less 2 pixels on every side; nullptr when
    // that cannot be had.
    virtual std::unique_ptr<CDrawSurface> CreateUyvySurface(unsigned long nWindow, int nWidth,
                                                            int nHeight) = 0;
    // Images of the window's client area in its own pixel format; nullptr when
    // the window's visual is not 16, 24 or 32-bit true colour.
    virtual std::unique_ptr<CImageSurface> CreateImageSurface(unsigned long nWindow) = 0;
};
