#pragma once

#include <QString>
#include <QStringList>

// What kavview keeps between runs in its own state file: the recordings
// opened last (newest first, at most kMax) and the folder of the last one,
// where the Open dialog starts. Every change is written at once; a file that
// cannot be read or written leaves the lists empty or as they were in memory.
class CRecentFiles {
public:
    static constexpr int kMax = 10;

    // The state file at strFile, read now; none when it is empty.
    explicit CRecentFiles(const QString& strFile);

    // A recording that opened: first in the list, once, and its folder the
    // last one used.
    void Add(const QString& strRecording);
    const QStringList& Files() const { return m_Files; }
    QString LastFolder() const { return m_strLastFolder; }

private:
    void Save() const;

    QString m_strFile;
    QStringList m_Files;
    QString m_strLastFolder;
};
