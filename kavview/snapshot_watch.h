#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

// Finds the picture files that snapshot requests make below a folder (in
// sub-folders named by the minute, yyyyMMddhhmm): each BMP file that was not
// there when the first open request was made, once it is complete.
class CSnapshotWatch : public QObject {
    Q_OBJECT
public:
    explicit CSnapshotWatch(QObject* pParent = nullptr);

    // One more picture to look for below strFolder; looks every 100 ms.
    void Expect(const QString& strFolder);
    // One picture fewer to look for: its request was refused.
    void Withdraw();
    // Looks for nothing more.
    void Stop();
    // Whether it is looking.
    bool Waiting() const { return m_Timer.isActive(); }

signals:
    // A picture file of a request, complete on disk.
    void Saved(const QString& strFile);

private:
    void Look();
    QStringList PicturesSinceStart() const;

    QString m_strFolder;
    QString m_strFirstMinute;
    QSet<QString> m_Known;
    int m_nPending = 0;
    QTimer m_Timer;
};
