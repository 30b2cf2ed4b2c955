#include "letterbox.h"

QSize ShownPictureSize(int nWidth, int nHeight) {
    if (nWidth <= 0 || nHeight <= 0)
        return QSize();
    return QSize(nWidth, 2 * nHeight <= nWidth ? 2 * nHeight : nHeight);
}

QRect LetterboxRect(const QSize& area, const QSize& picture) {
    if (picture.isEmpty() || area.isEmpty())
        return QRect(QPoint(0, 0), area);
    // Compared as products, so that no rounding picks the wrong side.
    const qint64 nAreaW = area.width(), nAreaH = area.height();
    const qint64 nPicW = picture.width(), nPicH = picture.height();
    QSize fit;
    if (nAreaW * nPicH <= nAreaH * nPicW)
        fit = QSize(area.width(), int((nAreaW * nPicH + nPicW / 2) / nPicW));
    else
        fit = QSize(int((nAreaH * nPicW + nPicH / 2) / nPicH), area.height());
    fit = fit.boundedTo(area).expandedTo(QSize(1, 1));
    return QRect(QPoint((area.width() - fit.width()) / 2, (area.height() - fit.height()) / 2), fit);
}
