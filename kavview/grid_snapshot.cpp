#include "grid_snapshot.h"

#include "grid_layout.h"
#include "letterbox.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPainter>

QImage ComposeGrid(const std::vector<QImage>& cells, int nSide) {
    QSize cell;
    for (const QImage& picture : cells)
        cell = cell.expandedTo(picture.size());
    if (cell.isEmpty() || nSide < 1)
        return QImage();
    const QSize whole(cell.width() * nSide, cell.height() * nSide);
    QImage composed(whole, QImage::Format_RGB888);
    composed.fill(Qt::black);
    QPainter painter(&composed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int n = 0; n < std::min<int>(int(cells.size()), nSide * nSide); ++n) {
        if (cells[n].isNull())
            continue;
        const QRect rcCell = GridCellRect(whole, nSide, n);
        const QRect rcPicture =
            LetterboxRect(rcCell.size(), cells[n].size()).translated(rcCell.topLeft());
        painter.drawImage(rcPicture, cells[n]);
    }
    return composed;
}

QString GridSnapshotFile(const QString& strFolder) {
    const QString strMinute =
        strFolder + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmm"));
    for (int n = 0;; ++n) {
        const QString strFile = QStringLiteral("%1/grid%2.bmp").arg(strMinute).arg(n);
        if (!QFileInfo::exists(strFile))
            return strFile;
    }
}
