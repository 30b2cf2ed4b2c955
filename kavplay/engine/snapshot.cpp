#include "engine/snapshot.h"

#include "engine/alloc.h"
#include "kavutil.h"
#include "platform/clock.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::atomic<int> g_nSnapshotCount{0};

namespace {

constexpr int kHeaderSize = 54;
// Numbers tried past existing files before the snapshot is given up.
constexpr int kMaxTakenNumbers = 10000;

uint8_t Clamp(double value) {
    const double f = std::floor(value);
    return f < 0 ? 0 : f > 255 ? 255 : uint8_t(f);
}

void PutLE(uint8_t* p, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

void BmpHeader(uint8_t* h, int w, int hs, uint32_t imageSize) {
    std::memset(h, 0, kHeaderSize);
    h[0] = 'B';
    h[1] = 'M';
    PutLE(h + 2, kHeaderSize + imageSize, 4);
    PutLE(h + 10, kHeaderSize, 4);
    PutLE(h + 14, 40, 4);
    PutLE(h + 18, uint32_t(w), 4);
    PutLE(h + 22, uint32_t(-hs), 4); // negative: rows stored top row first
    PutLE(h + 26, 1, 2);
    PutLE(h + 28, 24, 2);
    PutLE(h + 34, imageSize, 4);
}

// Opens a new file for the snapshot, passing over numbers already taken.
int OpenNewFile(const char* pszDir, char* path, size_t pathSize) {
    const LocalTime now = GetLocalTime();
    for (int tries = 0; tries < kMaxTakenNumbers; ++tries) {
        const int number = g_nSnapshotCount.fetch_add(1);
        std::snprintf(path, pathSize, "%s/%04d%02d%02d%02d%02d/%d.bmp", pszDir, now.nYear,
                      now.nMonth, now.nDay, now.nHour, now.nMinute, number);
        if (tries == 0)
            ku_CreatePath(path, 0);
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

void UyvyToBgr(uint8_t y, uint8_t u, uint8_t v, uint8_t* pBgr) {
    const double yy = y, uu = double(u) - 128, vv = double(v) - 128;
    pBgr[2] = Clamp(yy * 0.9999695 - uu * 0.0009508 + vv * 1.1359061);
    pBgr[1] = Clamp(yy * 0.9999695 - uu * 0.3959609 - vv * 0.5782955);
    pBgr[0] = Clamp(yy * 0.9999695 + uu * 2.04112 - vv * 0.0016314);
}

int SaveSnapshot(const uint8_t* pPicture, int nWidth, int nHeight, const char* pszDir) {
    if (!pPicture || !pszDir || nWidth <= 0 || nHeight <= 0)
        return 0;
    const size_t rowSize = (size_t(nWidth) * 3 + 3) & ~size_t(3);
    const size_t imageSize = rowSize * size_t(nHeight);
    uint8_t* file = AllocBuffer(kHeaderSize + imageSize);
    if (!file) {
        g_nSnapshotCount.fetch_add(1);
        return 0;
    }
    char path[256];
    const int fd = OpenNewFile(pszDir, path, sizeof path);
    if (fd < 0) {
        FreeBuffer(file);
        return 0;
    }
    BmpHeader(file, nWidth, nHeight, uint32_t(imageSize));
    const size_t pixels = size_t(nWidth) * size_t(nHeight);
    for (size_t i = 0; i < pixels; ++i) {
        // Pixels come in pairs U Y0 V Y1 that share their chroma.
        const uint8_t* pair = pPicture + 4 * (i / 2);
        const uint8_t v = 4 * (i / 2) + 2 < 2 * pixels ? pair[2] : 128;
        const size_t row = i / size_t(nWidth), col = i % size_t(nWidth);
        UyvyToBgr(pair[1 + 2 * (i % 2)], pair[0], v, file + kHeaderSize + row * rowSize + 3 * col);
    }
    for (size_t row = 0; row < size_t(nHeight); ++row)
        std::memset(file + kHeaderSize + row * rowSize + 3 * size_t(nWidth), 0,
                    rowSize - 3 * size_t(nWidth));
    const size_t total = kHeaderSize + imageSize;
    size_t written = 0;
    while (written < total) {
        const ssize_t n = write(fd, file + written, total - written);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0)
            written += size_t(n);
    }
    close(fd);
    FreeBuffer(file);
    if (written != total) {
        unlink(path); // a half-written picture is worth nothing
        return 0;
    }
    return 1;
}
