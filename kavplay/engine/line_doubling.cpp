#include "engine/line_doubling.h"

#include <cstring>

void DoubleLines(uint8_t* pPicture, int rowBytes, int rows) {
    // From the bottom up, so that no row is overwritten before it has moved.
    for (int r = rows - 1; r >= 0; --r) {
        const uint8_t* src = pPicture + size_t(r) * size_t(rowBytes);
        uint8_t* dst = pPicture + size_t(2 * r) * size_t(rowBytes);
        std::memcpy(dst + rowBytes, src, size_t(rowBytes));
        if (r > 0)
            std::memcpy(dst, src, size_t(rowBytes));
    }
}

bool IsFieldPicture(int nWidth, int nHeight) {
    return nHeight > 0 && int64_t(nHeight) * 2 <= int64_t(nWidth);
}

int ShownHeight(int nWidth, int nHeight, bool bDouble, int nBufferSize) {
    const int64_t doubled = int64_t(nWidth) * 2 * int64_t(nHeight) * 2;
    return bDouble && IsFieldPicture(nWidth, nHeight) && doubled <= nBufferSize ? 2 * nHeight
                                                                                : nHeight;
}
