#include "engine/snapshot.h"

#include "base/alloc.h"
#include "engine/bgr_convert.h"
#include "kavutil.h"
#include "platform/clock.h"
#include "video/color_tables.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::atomic<int> g_nSnapshotCount{0};

namespace {

constexpr int kHeaderSize = 54;
// Numbers tried past existing files before the snapshot is given up.
constexpr int kMaxTakenNumbers = 10000;

// The file goes out in pieces of about this size, each converted just before
// it is written, so that a snapshot touches no more fresh memory than this.
constexpr size_t kChunkBytes = 256 * 1024;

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

namespace {

// Row of the picture seen as one run of pixel pairs: with an odd width a pair
// spans two rows, and the last pixel of an odd count has neutral V.
void RowToBgr(const uint8_t* pPicture, int nWidth, int nHeight, int nRow, uint8_t* pOut) {
    const size_t first = size_t(nRow) * size_t(nWidth);
    if (nWidth % 2 == 0) {
        ConvertPairsToBgr(pPicture + 2 * first, nWidth / 2, pOut);
        return;
    }
    const size_t pixels = size_t(nWidth) * size_t(nHeight);
    for (size_t i = first; i < first + size_t(nWidth); ++i, pOut += 3) {
        const uint8_t* pair = pPicture + 4 * (i / 2);
        const uint8_t v = 4 * (i / 2) + 2 < 2 * pixels ? pair[2] : 128;
        UyvyToBgr(pair[1 + 2 * (i % 2)], pair[0], v, pOut);
    }
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t written = write(fd, p, n);
        if (written <= 0 && errno != EINTR)
            return false;
        if (written > 0) {
            p += written;
            n -= size_t(written);
        }
    }
    return true;
}

} // namespace

int SaveSnapshot(const uint8_t* pPicture, int nWidth, int nHeight, const char* pszDir) {
    if (!pPicture || !pszDir || nWidth <= 0 || nHeight <= 0)
        return 0;
    EnsureColourTables();
    const size_t rowSize = (size_t(nWidth) * 3 + 3) & ~size_t(3);
    const size_t imageSize = rowSize * size_t(nHeight);
    const size_t chunkSize = std::max(kChunkBytes, kHeaderSize + rowSize);
    uint8_t* chunk = AllocBuffer(chunkSize);
    if (!chunk) {
        g_nSnapshotCount.fetch_add(1);
        return 0;
    }
    char path[256];
    const int fd = OpenNewFile(pszDir, path, sizeof path);
    if (fd < 0) {
        FreeBuffer(chunk);
        return 0;
    }
    BmpHeader(chunk, nWidth, nHeight, uint32_t(imageSize));
    size_t used = kHeaderSize;
    bool ok = true;
    for (int row = 0; row < nHeight && ok; ++row) {
        if (used + rowSize > chunkSize) {
            ok = WriteAll(fd, chunk, used);
            used = 0;
        }
        RowToBgr(pPicture, nWidth, nHeight, row, chunk + used);
        std::memset(chunk + used + 3 * size_t(nWidth), 0, rowSize - 3 * size_t(nWidth));
        used += rowSize;
    }
    ok = ok && WriteAll(fd, chunk, used);
    close(fd);
    FreeBuffer(chunk);
    if (!ok) {
        unlink(path); // a half-written picture is worth nothing
        return 0;
    }
    return 1;
}
