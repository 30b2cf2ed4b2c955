#include "snapshot_watch.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

constexpr int kBmpHeaderSize = 54;

// A BMP file is complete once it is as long as its header says.
bool Complete(const QString& strFile) {
    QFile file(strFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() < kBmpHeaderSize)
        return false;
    const QByteArray header = file.read(6);
    if (header.size() != 6 || header[0] != 'B' || header[1] != 'M')
        return false;
    const auto byte = [&header](int i) {
        return static_cast<quint32>(static_cast<uchar>(header[i]));
    };
    const quint32 nSize = byte(2) | byte(3) << 8 | byte(4) << 16 | byte(5) << 24;
    return static_cast<qint64>(nSize) == file.size();
}

} // namespace

CSnapshotWatch::CSnapshotWatch(QObject* pParent) : QObject(pParent) {
    m_Timer.setInterval(100);
    connect(&m_Timer, &QTimer::timeout, this, &CSnapshotWatch::Look);
}

void CSnapshotWatch::Expect(const QString& strFolder) {
    if (m_nPending == 0 || strFolder != m_strFolder) {
        m_strFolder = strFolder;
        // The library names the folder by the minute it saves in, which is
        // this one or a later one.
        m_strFirstMinute = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmm"));
        const QStringList pictures = PicturesSinceStart();
        m_Known = QSet<QString>(pictures.begin(), pictures.end());
        m_nPending = 0;
    }
    ++m_nPending;
    m_Timer.start();
}

void CSnapshotWatch::Withdraw() {
    if (m_nPending > 0 && --m_nPending == 0)
        m_Timer.stop();
}

void CSnapshotWatch::Stop() {
    m_nPending = 0;
    m_Timer.stop();
}

QStringList CSnapshotWatch::PicturesSinceStart() const {
    QStringList pictures;
    const QDir folder(m_strFolder);
    for (const QString& strMinute :
         folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (strMinute.size() != m_strFirstMinute.size() || strMinute < m_strFirstMinute)
            continue;
        const QDir minute(folder.filePath(strMinute));
        for (const QString& strFile :
             minute.entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name))
            pictures << QDir::cleanPath(minute.filePath(strFile));
    }
    return pictures;
}

void CSnapshotWatch::Look() {
    for (const QString& strFile : PicturesSinceStart()) {
        if (m_nPending == 0)
            break;
        if (m_Known.contains(strFile) || !Complete(strFile))
            continue;
        m_Known.insert(strFile);
        if (--m_nPending == 0)
            m_Timer.stop();
        emit Saved(strFile);
    }
}
