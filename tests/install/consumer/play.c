/* A program of someone else's, built against an installed kavplay: checks
 * that the library it runs with is the header's version, plays a recording
 * into an X window of its own until the library reports the end with its
 * diagnostics sent to a log callback, then prints the library's version, how
 * many pictures it showed, the recording's length and whether the log
 * callback was called. */
#include <kavplay.h>

#include <X11/Xlib.h>
#include <stdatomic.h>
#include <stdio.h>
#include <time.h>

enum { END_MESSAGE = 0x0401 };

#if !KAVPLAY_VERSION_ATLEAST(1, 0, 0)
#error kavplay 1.0.0 or later is needed
#endif

static atomic_int g_pictures; /* counted on the library's render thread */
static atomic_int g_logLines; /* any of the library's threads */

static void KV_CALL OnLog(void* user, int level, const char* message) {
    (void)user;
    if (level >= KV_LOG_ERROR && level <= KV_LOG_DEBUG && message[0] != '\0')
        atomic_fetch_add(&g_logLines, 1);
}

static int KV_CALL OnPicture(int pixels, unsigned char* picture) {
    (void)pixels;
    (void)picture;
    atomic_fetch_add(&g_pictures, 1);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: play RECORDING\n");
        return 2;
    }
    const uint32_t version = KV_H264_GetVersion();
    if (version != KAVPLAY_VERSION_INT) {
        fprintf(stderr, "play: the library is version %08x, the header %08lx\n", (unsigned)version,
                (unsigned long)KAVPLAY_VERSION_INT);
        return 1;
    }
    if (!KV_H264_SetLogCallback(OnLog, KV_LOG_DEBUG, NULL)) {
        fprintf(stderr, "play: the log callback is refused\n");
        return 1;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "play: no X display\n");
        return 1;
    }
    if (KV_H264_OpenFile("/nonexistent/recording.kav") ||
        KV_H264_GetLastError() != KV_ERROR_NO_SUCH_FILE) {
        fprintf(stderr, "play: a missing file is not told as missing\n");
        return 1;
    }
    KV_HANDLE handle = KV_H264_OpenFile(argv[1]);
    if (!handle) {
        fprintf(stderr, "play: %s does not open: %s\n", argv[1],
                KV_H264_GetErrorText(KV_H264_GetLastError()));
        return 1;
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 352, 288, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    const Atom end = XInternAtom(display, KV_END_MESSAGE_ATOM, False);
    KV_H264_SetFileEndMsg(handle, window, END_MESSAGE);
    if (!KV_H264_Play(handle, window) || !KV_H264_SetCallBackFrameYUVData(handle, 0, OnPicture)) {
        fprintf(stderr, "play: playback does not start\n");
        return 1;
    }
    int ended = 0;
    const time_t give_up = time(NULL) + 60;
    while (!ended && time(NULL) < give_up) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == end &&
                event.xclient.data.l[0] == END_MESSAGE)
                ended = 1;
        }
        const struct timespec pause = {0, 10000000};
        nanosleep(&pause, NULL);
    }
    const int seconds = KV_H264_GetFileTime(handle);
    KV_H264_Stop(handle);
    KV_H264_CloseFile(handle);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    if (!ended) {
        fprintf(stderr, "play: no end of file within 60 s\n");
        return 1;
    }
    KV_H264_SetLogCallback(NULL, KV_LOG_ERROR, NULL);
    printf("version %u.%u.%u.%u pictures %d length %d%s\n", (unsigned)(version >> 24),
           (unsigned)(version >> 16 & 255), (unsigned)(version >> 8 & 255),
           (unsigned)(version & 255), atomic_load(&g_pictures), seconds,
           atomic_load(&g_logLines) > 0 ? " logged" : "");
    return 0;
}
