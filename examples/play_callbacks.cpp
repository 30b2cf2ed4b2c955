// play_callbacks: a C++ player that follows playback through the library's
// callbacks: the frame-time callback, the decoded-picture callback and the
// log callback, each called on one of the library's own threads. It checks
// the library's version first, plays the recording into an X window at
// double speed, and prints what the callbacks saw.
//
//   c++ -std=c++17 play_callbacks.cpp $(pkg-config --cflags --libs kavplay x11) -o play_callbacks
//   ./play_callbacks recording.kav
#include <kavplay.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

constexpr long kEndMessage = 0x0401;

// What the callbacks saw; they run on the library's render thread (the
// pictures) and on any of its threads (the log), so everything is atomic or
// under a lock.
struct Seen {
    std::atomic<int> frames{0};
    std::atomic<int> pictures{0};
    std::atomic<int> pixels{0};
    std::atomic<int> lastSecond{-1};
    std::mutex logLock;
    int logLines = 0;
    std::string firstLog;
};

Seen g_Seen;

int KV_CALL OnFrameTime(int user, int seconds) {
    static_cast<void>(user);
    g_Seen.frames.fetch_add(1);
    g_Seen.lastSecond.store(seconds);
    return 0;
}

int KV_CALL OnPicture(int pixels, unsigned char* picture) {
    static_cast<void>(picture); // packed UYVY, valid during this call only
    g_Seen.pictures.fetch_add(1);
    g_Seen.pixels.store(pixels);
    return 0;
}

void KV_CALL OnLog(void* user, int level, const char* message) {
    Seen* seen = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> lock(seen->logLock);
    if (seen->logLines++ == 0)
        seen->firstLog = std::to_string(level) + " " + message;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: play_callbacks RECORDING\n");
        return 2;
    }
    // A program built against a newer header than the library it runs with
    // may call what the library does not have.
    if (KV_H264_GetVersion() < KAVPLAY_VERSION_INT) {
        std::fprintf(stderr, "play_callbacks: libkavplay is older than its header\n");
        return 1;
    }
    KV_H264_SetLogCallback(OnLog, KV_LOG_INFO, &g_Seen);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "play_callbacks: no X display\n");
        return 1;
    }
    KV_HANDLE handle = KV_H264_OpenFile(argv[1]);
    if (!handle) {
        std::fprintf(stderr, "play_callbacks: %s does not open: %s\n", argv[1],
                     KV_H264_GetErrorText(KV_H264_GetLastError()));
        return 1;
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 704, 576, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    const Atom end = XInternAtom(display, KV_END_MESSAGE_ATOM, False);
    KV_H264_SetFileEndMsg(handle, window, static_cast<uint32_t>(kEndMessage));
    // Callbacks and the on-screen text belong to one playback: they are set
    // after each successful Play.
    if (!KV_H264_Play(handle, window) || !KV_H264_SetCallBackFrameInfo(handle, 7, OnFrameTime) ||
        !KV_H264_SetCallBackFrameYUVData(handle, 7, OnPicture)) {
        std::fprintf(stderr, "play_callbacks: playback does not start\n");
        return 1;
    }
    KV_H264_SetOsdInfo(handle, 1, "kavplay", 0);
    KV_H264_SetPlayRate(handle, 1); // two pictures per frame interval

    for (bool ended = false; !ended;) {
        XEvent event;
        XNextEvent(display, &event);
        ended = event.type == ClientMessage && event.xclient.message_type == end &&
                event.xclient.data.l[0] == kEndMessage;
    }
    // Stop waits for the render thread: no callback runs after it returns.
    KV_H264_Stop(handle);
    KV_H264_CloseFile(handle);
    KV_H264_SetLogCallback(nullptr, KV_LOG_ERROR, nullptr);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    std::printf("frames %d pictures %d pixels %d last second %d\n", g_Seen.frames.load(),
                g_Seen.pictures.load(), g_Seen.pixels.load(), g_Seen.lastSecond.load());
    return 0;
}
