/* play_window: the smallest player. Opens a recording, plays it into an X
 * window of its own with sound, and ends when the library sends the
 * end-of-file message (or the window is closed).
 *
 *   cc play_window.c $(pkg-config --cflags --libs kavplay x11) -o play_window
 *   ./play_window recording.kav */
#include <kavplay.h>

#include <X11/Xlib.h>
#include <stdio.h>

enum { END_MESSAGE = 0x0401 };

int main(int argc, char** argv) {
    Display* display;
    Window window;
    Atom end_atom, close_atom;
    KV_HANDLE handle;
    int ended = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: play_window RECORDING\n");
        return 2;
    }
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "play_window: no X display\n");
        return 1;
    }
    handle = KV_H264_OpenFile(argv[1]);
    if (!handle) {
        fprintf(stderr, "play_window: %s does not open: %s\n", argv[1],
                KV_H264_GetErrorText(KV_H264_GetLastError()));
        XCloseDisplay(display);
        return 1;
    }
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 704, 576, 0, 0, 0);
    close_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &close_atom, 1);
    XStoreName(display, window, argv[1]);
    XMapWindow(display, window);
    XSync(display, False);

    /* The end of the file comes as a ClientMessage of the library's atom. */
    end_atom = XInternAtom(display, KV_END_MESSAGE_ATOM, False);
    KV_H264_SetFileEndMsg(handle, window, END_MESSAGE);
    if (!KV_H264_Play(handle, window)) {
        fprintf(stderr, "play_window: playback does not start\n");
        KV_H264_CloseFile(handle);
        XCloseDisplay(display);
        return 1;
    }
    KV_H264_OpenSound(handle); /* 0 without an audio output: plays silent */

    while (!ended) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage)
            continue;
        if (event.xclient.message_type == end_atom && event.xclient.data.l[0] == END_MESSAGE)
            ended = 1;
        else if ((Atom)event.xclient.data.l[0] == close_atom)
            ended = 2;
    }
    printf("played %d of %d seconds\n", KV_H264_GetPlayedTime(handle), KV_H264_GetFileTime(handle));
    KV_H264_Stop(handle);
    KV_H264_CloseFile(handle);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
