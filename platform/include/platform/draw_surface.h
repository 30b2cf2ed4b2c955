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

    // UYVY pictures, converted (BT.601 video range) and stretched by the GPU into
    // the client area less 2 pixels on every side; nullptr when that cannot be had.
    virtual std::unique_ptr<CDrawSurface> CreateUyvySurface(unsigned long nWindow, int nWidth,
                                                            int nHeight) = 0;
    // RGB 5:6:5 pictures (native-endian 16-bit pixels), stretched nearest-neighbour
    // over the whole client area in the window's own pixel format; nullptr when
    // the window's visual is not 16, 24 or 32-bit true colour.
    virtual std::unique_ptr<CDrawSurface> CreateRgb565Surface(unsigned long nWindow, int nWidth,
                                                              int nHeight) = 0;
};
