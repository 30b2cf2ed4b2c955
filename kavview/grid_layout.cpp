#include "grid_layout.h"

#include "dialog_support.h"

#include <algorithm>

int ValidGridSide(int nSide) {
    return nSide >= 1 && nSide <= kMaxGridSide ? nSide : 1;
}

namespace {

// Where the cell of index n of nCount starts along a length.
int CellStart(int nLength, int nCount, int n) {
    return n * (nLength / nCount);
}

int CellLength(int nLength, int nCount, int n) {
    return n == nCount - 1 ? nLength - CellStart(nLength, nCount, n) : nLength / nCount;
}

} // namespace

QRect GridCellRect(const QSize& area, int nSide, int nCell) {
    if (nSide < 1 || nCell < 0 || nCell >= nSide * nSide || area.isEmpty())
        return QRect();
    const int nRow = nCell / nSide, nColumn = nCell % nSide;
    return QRect(CellStart(area.width(), nSide, nColumn), CellStart(area.height(), nSide, nRow),
                 CellLength(area.width(), nSide, nColumn), CellLength(area.height(), nSide, nRow));
}

int GridCellAt(const QSize& area, int nSide, const QPoint& point) {
    for (int n = 0; n < nSide * nSide; ++n)
        if (GridCellRect(area, nSide, n).contains(point))
            return n;
    return -1;
}

int GroupThumb(int64_t llStamp, int64_t llFirst, int64_t llLast) {
    if (llLast <= llFirst)
        return 0;
    const int64_t llIn = std::clamp(llStamp, llFirst, llLast) - llFirst;
    return static_cast<int>(double(llIn) * kSliderMax / double(llLast - llFirst));
}

int64_t GroupStampAt(int nPosition, int64_t llFirst, int64_t llLast) {
    if (llLast <= llFirst)
        return llFirst;
    const int nIn = std::clamp(nPosition, 0, kSliderMax);
    return llFirst + static_cast<int64_t>(double(llLast - llFirst) * nIn / kSliderMax);
}

int64_t GroupStampBy(int64_t llStamp, int nSeconds, int64_t llFirst, int64_t llLast) {
    return std::clamp(llStamp + int64_t(nSeconds) * 1000000, llFirst, std::max(llFirst, llLast));
}
