#include "recent_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kFolderKey = QStringLiteral("recent/folder");
const QString kFilesKey = QStringLiteral("recent/files");

} // namespace

CRecentFiles::CRecentFiles(const QString& strFile) : m_strFile(strFile) {
    if (m_strFile.isEmpty())
        return;
    const QSettings state(m_strFile, QSettings::IniFormat);
    m_strLastFolder = state.value(kFolderKey).toString();
    m_Files = state.value(kFilesKey).toStringList().mid(0, kMax);
}

void CRecentFiles::Add(const QString& strRecording) {
    const QFileInfo info(strRecording);
    const QString strPath = info.absoluteFilePath();
    m_Files.removeAll(strPath);
    m_Files.prepend(strPath);
    while (m_Files.size() > kMax)
        m_Files.removeLast();
    m_strLastFolder = info.absolutePath();
    Save();
}

void CRecentFiles::Save() const {
    if (m_strFile.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_strFile).absolutePath());
    QSettings state(m_strFile, QSettings::IniFormat);
    state.setValue(kFolderKey, m_strLastFolder);
    state.setValue(kFilesKey, m_Files);
    state.sync();
}
