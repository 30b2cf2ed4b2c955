#include "xvfb.h"

#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kavtest {

namespace {

int MaskShift(unsigned long nMask) {
    int n = 0;
    while (nMask && !(nMask & 1ul)) {
        nMask >>= 1;
        ++n;
    }
    return n;
}

// A channel of a pixel scaled to 8 bits.
uint8_t Channel(unsigned long nPixel, unsigned long nMask) {
    const int nShift = MaskShift(nMask);
    const unsigned long nMax = nMask >> nShift;
    return static_cast<uint8_t>(((nPixel & nMask) >> nShift) * 255 / nMax);
}

// Mesa unloads its software GL driver when the last GLX connection closes, and
// the memory the driver's globals still held then looks leaked to LeakSanitizer.
// Held loaded here for the life of the test process.
void KeepGlDriverLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    });
}

} // namespace

Xvfb::Xvfb(int nDepth, bool bGlx, bool bShm) {
    KeepGlDriverLoaded();
#if defined(__SANITIZE_THREAD__)
    // Mesa's software renderer hands its work to threads of its own whose
    // locking ThreadSanitizer cannot see into: render on the calling thread.
    setenv("LP_NUM_THREADS", "0", 0);
#endif
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const std::string screen = "1280x1024x" + std::to_string(nDepth);
    const std::string fd = std::to_string(fds[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int nNull = open("/dev/null", O_RDWR);
        dup2(nNull, 0);
        dup2(nNull, 1);
        dup2(nNull, 2);
        // -displayfd: Xvfb picks a free display number and writes it once it
        // accepts connections.
        std::vector<const char*> args = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                                         screen.c_str(), "-nolisten",  "tcp",      "-noreset"};
        if (!bGlx)
            args.insert(args.end(), {"-extension", "GLX"});
        if (!bShm)
            args.insert(args.end(), {"-extension", "MIT-SHM"});
        args.push_back(nullptr);
        execvp("Xvfb", const_cast<char* const*>(args.data()));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        throw std::runtime_error("fork failed");
    }
    m_nPid = pid;
    std::string number;
    pollfd poller = {fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&poller, 1, 100) <= 0)
            continue;
        char c;
        if (read(fds[0], &c, 1) != 1)
            break;
        if (c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill(m_nPid, SIGKILL);
        waitpid(m_nPid, nullptr, 0);
        m_nPid = -1;
        throw std::runtime_error("Xvfb did not start");
    }
    m_Name = ":" + number;
    if (const char* pszOld = std::getenv("DISPLAY")) {
        m_bHadDisplay = true;
        m_PreviousDisplay = pszOld;
    }
    setenv("DISPLAY", m_Name.c_str(), 1);
}

Xvfb::~Xvfb() {
    if (m_nPid > 0) {
        kill(m_nPid, SIGTERM);
        waitpid(m_nPid, nullptr, 0);
    }
    if (m_bHadDisplay)
        setenv("DISPLAY", m_PreviousDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

TestWindow::TestWindow(int nWidth, int nHeight, unsigned long nBackground) {
    m_pDisplay = XOpenDisplay(nullptr);
    if (!m_pDisplay)
        return;
    const int nScreen = DefaultScreen(m_pDisplay);
    XColor colour = {};
    colour.red = static_cast<unsigned short>(((nBackground >> 16) & 0xFF) * 257);
    colour.green = static_cast<unsigned short>(((nBackground >> 8) & 0xFF) * 257);
    colour.blue = static_cast<unsigned short>((nBackground & 0xFF) * 257);
    XAllocColor(m_pDisplay, DefaultColormap(m_pDisplay, nScreen), &colour);
    m_nWindow = XCreateSimpleWindow(m_pDisplay, RootWindow(m_pDisplay, nScreen), 0, 0, nWidth,
                                    nHeight, 0, 0, colour.pixel);
    XSelectInput(m_pDisplay, m_nWindow,
                 StructureNotifyMask | ExposureMask | ButtonPressMask | KeyPressMask);
    XMapWindow(m_pDisplay, m_nWindow);
    XEvent event;
    WaitEvent(MapNotify, &event, 5000);
}

TestWindow::~TestWindow() {
    if (m_pDisplay)
        XCloseDisplay(m_pDisplay);
}

void TestWindow::Resize(int nWidth, int nHeight) {
    XResizeWindow(m_pDisplay, m_nWindow, nWidth, nHeight);
    XEvent event;
    while (WaitEvent(ConfigureNotify, &event, 5000))
        if (event.xconfigure.width == nWidth && event.xconfigure.height == nHeight)
            break;
}

void TestWindow::Destroy() {
    XDestroyWindow(m_pDisplay, m_nWindow);
    XSync(m_pDisplay, False);
}

RgbImage GrabWindow(Display* pDisplay, unsigned long nWindow) {
    XSync(pDisplay, False);
    XWindowAttributes attr{};
    RgbImage image;
    if (!XGetWindowAttributes(pDisplay, nWindow, &attr))
        return image;
    XImage* pImage =
        XGetImage(pDisplay, nWindow, 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
    if (!pImage)
        return image;
    image.nWidth = attr.width;
    image.nHeight = attr.height;
    image.pixels.resize(static_cast<size_t>(attr.width) * attr.height * 3);
    for (int y = 0; y < attr.height; ++y)
        for (int x = 0; x < attr.width; ++x) {
            const unsigned long nPixel = XGetPixel(pImage, x, y);
            uint8_t* p = &image.pixels[(static_cast<size_t>(y) * attr.width + x) * 3];
            p[0] = Channel(nPixel, attr.visual->red_mask);
            p[1] = Channel(nPixel, attr.visual->green_mask);
            p[2] = Channel(nPixel, attr.visual->blue_mask);
        }
    XDestroyImage(pImage);
    return image;
}

RgbImage TestWindow::Screenshot() {
    return GrabWindow(m_pDisplay, m_nWindow);
}

bool TestWindow::WaitEvent(int nType, XEvent* pEvent, int nTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(m_pDisplay)) {
            XNextEvent(m_pDisplay, pEvent);
            if (pEvent->type == nType)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

} // namespace kavtest
