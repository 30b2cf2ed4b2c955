/* extract_png: writes pictures of a recording as PNG files, from the
 * decoded-picture callback. The callback tells the pixel count of a picture,
 * not its width, so the width is given (kavinfo FILE tells it).
 *
 *   cc extract_png.c $(pkg-config --cflags --libs kavplay x11) -o extract_png
 *   ./extract_png recording.kav 704 pictures/ 25     (every 25th picture)
 *
 * The PNG files are written without a library: stored (uncompressed) deflate
 * blocks inside the zlib stream, which every PNG reader takes. */
#include <kavplay.h>

#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { END_MESSAGE = 0x0401, MAX_WIDTH = 4096, MAX_HEIGHT = 2304 };

/* The callback's state: set before Play, used on the render thread only. */
static const char* g_folder;
static int g_width;
static int g_every = 1;
static int g_seen;
static int g_written;
static int g_failed;
static unsigned char* g_row; /* one PNG row: a filter byte, then RGB */

/* ---- a minimal PNG writer ---- */

static unsigned long g_crc_table[256];

static void make_crc_table(void) {
    unsigned long c;
    int n, k;
    for (n = 0; n < 256; n++) {
        c = (unsigned long)n;
        for (k = 0; k < 8; k++)
            c = c & 1 ? 0xedb88320UL ^ (c >> 1) : c >> 1;
        g_crc_table[n] = c;
    }
}

static unsigned long crc_update(unsigned long crc, const unsigned char* p, size_t n) {
    while (n--)
        crc = g_crc_table[(crc ^ *p++) & 0xff] ^ (crc >> 8);
    return crc;
}

struct png_out {
    FILE* file;
    unsigned long crc;     /* of the IDAT chunk being written */
    unsigned long adler_a; /* zlib's checksum of the raw rows */
    unsigned long adler_b;
};

static void put32(unsigned char* p, unsigned long v) {
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

/* Writes bytes that belong to the open chunk, keeping its CRC. */
static void chunk_bytes(struct png_out* out, const unsigned char* p, size_t n) {
    fwrite(p, 1, n, out->file);
    out->crc = crc_update(out->crc, p, n);
}

static void chunk_begin(struct png_out* out, const char* type, unsigned long length) {
    unsigned char head[8];
    put32(head, length);
    memcpy(head + 4, type, 4);
    fwrite(head, 1, 4, out->file);
    out->crc = crc_update(0xffffffffUL, head + 4, 4);
    fwrite(head + 4, 1, 4, out->file);
}

static void chunk_end(struct png_out* out) {
    unsigned char crc[4];
    put32(crc, out->crc ^ 0xffffffffUL);
    fwrite(crc, 1, 4, out->file);
}

/* Raw row bytes: one stored deflate block per row (a row is at most
 * 1 + 3 x 4096 bytes, well under a block's 65535). */
static void deflate_row(struct png_out* out, const unsigned char* row, size_t n, int last) {
    unsigned char head[5];
    size_t i;
    head[0] = (unsigned char)(last ? 1 : 0);
    head[1] = (unsigned char)n;
    head[2] = (unsigned char)(n >> 8);
    head[3] = (unsigned char)~n;
    head[4] = (unsigned char)(~n >> 8);
    chunk_bytes(out, head, 5);
    chunk_bytes(out, row, n);
    for (i = 0; i < n; i++) {
        out->adler_a = (out->adler_a + row[i]) % 65521;
        out->adler_b = (out->adler_b + out->adler_a) % 65521;
    }
}

static unsigned char clamp255(int v) {
    return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
}

/* BT.601 video range to RGB, in 16.16 fixed point. */
static void uyvy_row_to_rgb(const unsigned char* uyvy, unsigned char* rgb, int width) {
    int x;
    for (x = 0; x < width; x++) {
        const unsigned char* pair = uyvy + (x / 2) * 4;
        const int y = 76309 * (pair[x % 2 ? 3 : 1] - 16);
        const int u = pair[0] - 128, v = pair[2] - 128;
        rgb[3 * x] = clamp255((y + 104597 * v + 32768) >> 16);
        rgb[3 * x + 1] = clamp255((y - 25675 * u - 53279 * v + 32768) >> 16);
        rgb[3 * x + 2] = clamp255((y + 132201 * u + 32768) >> 16);
    }
}

static int write_png(const char* path, const unsigned char* uyvy, int width, int height) {
    static const unsigned char signature[8] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
    const size_t row_bytes = 1 + 3 * (size_t)width;
    unsigned char ihdr[13], zlib_head[2] = {0x78, 0x01}, adler[4];
    struct png_out out;
    int y;

    out.file = fopen(path, "wb");
    if (!out.file)
        return 0;
    fwrite(signature, 1, 8, out.file);
    put32(ihdr, (unsigned long)width);
    put32(ihdr + 4, (unsigned long)height);
    ihdr[8] = 8;  /* bits per sample */
    ihdr[9] = 2;  /* RGB */
    ihdr[10] = 0; /* deflate */
    ihdr[11] = 0; /* adaptive filtering (every row: none) */
    ihdr[12] = 0; /* not interlaced */
    chunk_begin(&out, "IHDR", 13);
    chunk_bytes(&out, ihdr, 13);
    chunk_end(&out);

    chunk_begin(&out, "IDAT", 2 + (unsigned long)height * (5 + row_bytes) + 4);
    chunk_bytes(&out, zlib_head, 2);
    out.adler_a = 1;
    out.adler_b = 0;
    for (y = 0; y < height; y++) {
        g_row[0] = 0;
        uyvy_row_to_rgb(uyvy + (size_t)y * 2 * (size_t)width, g_row + 1, width);
        deflate_row(&out, g_row, row_bytes, y == height - 1);
    }
    put32(adler, (out.adler_b << 16) | out.adler_a);
    chunk_bytes(&out, adler, 4);
    chunk_end(&out);

    chunk_begin(&out, "IEND", 0);
    chunk_end(&out);
    return fclose(out.file) == 0;
}

/* ---- the player ---- */

/* On the render thread, for every picture shown. */
static int KV_CALL on_picture(int pixels, unsigned char* picture) {
    char path[4200];
    const int height = pixels / g_width;
    if (g_seen++ % g_every != 0)
        return 0;
    if (pixels % g_width != 0 || height > MAX_HEIGHT) {
        g_failed = 1; /* not the width given */
        return 0;
    }
    snprintf(path, sizeof path, "%s/picture-%05d.png", g_folder, g_seen - 1);
    if (write_png(path, picture, g_width, height))
        g_written++;
    else
        g_failed = 1;
    return 0;
}

int main(int argc, char** argv) {
    Display* display;
    Window window;
    Atom end;
    KV_HANDLE handle;

    if (argc < 4 || argc > 5) {
        fprintf(stderr, "usage: extract_png RECORDING WIDTH FOLDER [EVERY]\n");
        return 2;
    }
    g_width = atoi(argv[2]);
    g_folder = argv[3];
    g_every = argc == 5 ? atoi(argv[4]) : 1;
    if (g_width < 2 || g_width > MAX_WIDTH || g_every < 1) {
        fprintf(stderr, "extract_png: WIDTH is 2 to %d, EVERY 1 or more\n", MAX_WIDTH);
        return 2;
    }
    g_row = malloc(1 + 3 * (size_t)g_width);
    make_crc_table();
    display = XOpenDisplay(NULL);
    if (!g_row || !display) {
        fprintf(stderr, "extract_png: no X display\n");
        return 1;
    }
    handle = KV_H264_OpenFile(argv[1]);
    if (!handle) {
        fprintf(stderr, "extract_png: %s does not open: %s\n", argv[1],
                KV_H264_GetErrorText(KV_H264_GetLastError()));
        return 1;
    }
    /* The library draws every picture it decodes; the window may stay small. */
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    end = XInternAtom(display, KV_END_MESSAGE_ATOM, False);
    KV_H264_SetFileEndMsg(handle, window, END_MESSAGE);
    if (!KV_H264_Play(handle, window) || !KV_H264_SetCallBackFrameYUVData(handle, 0, on_picture)) {
        fprintf(stderr, "extract_png: playback does not start\n");
        return 1;
    }
    KV_H264_SetPlayRate(handle, 4); /* as fast as it goes: 5 pictures a frame interval */
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == end &&
            event.xclient.data.l[0] == END_MESSAGE)
            break;
    }
    KV_H264_Stop(handle); /* the callback has run for the last time */
    KV_H264_CloseFile(handle);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    free(g_row);
    printf("wrote %d of %d pictures\n", g_written, g_seen);
    if (g_failed) {
        fprintf(stderr, "extract_png: some pictures were not written (is %d the width?)\n",
                g_width);
        return 1;
    }
    return 0;
}
