/* A program of someone else's, built against an installed kavplay: plays a
 * recording into an X window of its own until the library reports the end,
 * then prints how many pictures it showed and the recording's length. */
#include <kavplay.h>

#include <X11/Xlib.h>
#include <stdatomic.h>
#include <stdio.h>
#include <time.h>

enum { END_MESSAGE = 0x0401 };

static atomic_int g_pictures; /* counted on the library's render thread */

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
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "play: no X display\n");
        return 1;
    }
    KV_HANDLE handle = KV_H264_OpenFile(argv[1]);
    if (!handle) {
        fprintf(stderr, "play: %s does not open\n", argv[1]);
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
    printf("pictures %d length %d\n", atomic_load(&g_pictures), seconds);
    return 0;
}
