#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kavtest {

// An Xvfb server of its own on a free display number, accepting connections
// once constructed and stopped when the object goes. The process's DISPLAY
// points at it meanwhile.
class Xvfb {
public:
    // nDepth 16 or 24; bGlx false starts the server with "-extension GLX",
    // bShm false with "-extension MIT-SHM".
    explicit Xvfb(int nDepth = 24, bool bGlx = true, bool bShm = true);
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    ~Xvfb();

    bool Running() const { return m_nPid > 0; }
    const std::string& Name() const { return m_Name; }

private:
    int m_nPid = -1;
    std::string m_Name;
    std::string m_PreviousDisplay;
    bool m_bHadDisplay = false;
};

// RGB picture, 3 bytes a pixel, rows of 3 x width.
struct RgbImage {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* At(int x, int y) const {
        return &pixels[(static_cast<size_t>(y) * nWidth + x) * 3];
    }
};

// What a window shows now, children included; empty when it cannot be read
// (not viewable, or not wholly on the screen: the caller's error handler
// sees the error).
RgbImage GrabWindow(Display* pDisplay, unsigned long nWindow);

// A mapped top-level window on a connection of its own, with a solid background.
class TestWindow {
public:
    TestWindow(int nWidth, int nHeight, unsigned long nBackground = 0x404040);
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    ~TestWindow();

    bool Ok() const { return m_nWindow != 0; }
    unsigned long Id() const { return m_nWindow; }
    Display* Dpy() const { return m_pDisplay; }

    // Resizes the window and waits until the server has done it.
    void Resize(int nWidth, int nHeight);
    // Destroys the window; the connection stays.
    void Destroy();
    // What the window shows now, children included.
    RgbImage Screenshot();
    // Waits up to nTimeoutMs for an event of that type on the window.
    bool WaitEvent(int nType, XEvent* pEvent, int nTimeoutMs);

private:
    Display* m_pDisplay = nullptr;
    Window m_nWindow = 0;
};

} // namespace kavtest
