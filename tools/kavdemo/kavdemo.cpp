// kavdemo: plays a recording into an X window of its own until its end, and
// can write a screenshot of the window on the way. A minimal caller of the
// library; kavview is the full player.
#include "kavplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kEndMessage = 5120;

int Usage(FILE* out) {
    std::fprintf(out, "usage: kavdemo [--screenshot FILE.ppm] [--at SECONDS] [--sound] RECORDING\n"
                      "Plays RECORDING into a window until its end (or the window is closed).\n"
                      "--screenshot writes the window as a PPM picture after --at seconds (2).\n");
    return out == stderr ? 2 : 0;
}

bool WriteScreenshot(Display* dpy, Window win, const std::string& path) {
    XWindowAttributes attr;
    XGetWindowAttributes(dpy, win, &attr);
    XImage* img =
        XGetImage(dpy, win, 0, 0, unsigned(attr.width), unsigned(attr.height), AllPlanes, ZPixmap);
    if (!img)
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        XDestroyImage(img);
        return false;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", attr.width, attr.height);
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        if (!mask)
            return 0;
        int shift = 0;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return int(((pixel >> shift) & mask) * 255 / mask);
    };
    for (int y = 0; y < attr.height; ++y)
        for (int x = 0; x < attr.width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            const unsigned char rgb[3] = {(unsigned char)channel(p, img->red_mask),
                                          (unsigned char)channel(p, img->green_mask),
                                          (unsigned char)channel(p, img->blue_mask)};
            std::fwrite(rgb, 1, 3, f);
        }
    XDestroyImage(img);
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string screenshot, path;
    double at = 2.0;
    bool sound = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return Usage(stdout);
        if (arg == "--screenshot" && i + 1 < argc)
            screenshot = argv[++i];
        else if (arg == "--at" && i + 1 < argc)
            at = std::atof(argv[++i]);
        else if (arg == "--sound")
            sound = true;
        else if (!arg.empty() && arg[0] != '-' && path.empty())
            path = arg;
        else
            return Usage(stderr);
    }
    if (path.empty())
        return Usage(stderr);

    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "kavdemo: cannot open the X display (is DISPLAY set?)\n");
        return 1;
    }
    KV_HANDLE h = KV_H264_OpenFile(path.c_str());
    if (!h) {
        std::fprintf(stderr, "kavdemo: %s is not a recording that can be played\n", path.c_str());
        XCloseDisplay(dpy);
        return 1;
    }
    const Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 704, 576, 0, 0, 0);
    XStoreName(dpy, win, ("kavdemo: " + path).c_str());
    Atom wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, win, &wmDelete, 1);
    XSelectInput(dpy, win, StructureNotifyMask);
    XMapWindow(dpy, win);
    XEvent ev;
    do
        XNextEvent(dpy, &ev);
    while (ev.type != MapNotify);

    const Atom endAtom = XInternAtom(dpy, KV_END_MESSAGE_ATOM, False);
    KV_H264_SetFileEndMsg(h, win, kEndMessage);
    std::printf("kavdemo: %s, %d s\n", path.c_str(), KV_H264_GetFileTime(h));
    if (!KV_H264_Play(h, win)) {
        std::fprintf(stderr, "kavdemo: playback could not start\n");
        KV_H264_CloseFile(h);
        XCloseDisplay(dpy);
        return 1;
    }
    if (sound)
        KV_H264_OpenSound(h);

    const auto start = std::chrono::steady_clock::now();
    bool shot = screenshot.empty(), done = false;
    int status = 0;
    while (!done) {
        while (XPending(dpy)) {
            XNextEvent(dpy, &ev);
            if (ev.type == ClientMessage && ev.xclient.message_type == endAtom &&
                ev.xclient.data.l[0] == long(kEndMessage))
                done = true;
            if (ev.type == ClientMessage && Atom(ev.xclient.data.l[0]) == wmDelete)
                done = true;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!shot && elapsed >= at) {
            shot = true;
            if (WriteScreenshot(dpy, win, screenshot)) {
                std::printf("kavdemo: screenshot at %.1f s (played %d s) in %s\n", elapsed,
                            KV_H264_GetPlayedTime(h), screenshot.c_str());
            } else {
                std::fprintf(stderr, "kavdemo: cannot write %s\n", screenshot.c_str());
                status = 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("kavdemo: played %d s to the end\n", KV_H264_GetPlayedTime(h));
    KV_H264_SetPlayRate(h, 0);
    KV_H264_Stop(h);
    KV_H264_CloseFile(h);
    XCloseDisplay(dpy);
    return status;
}
