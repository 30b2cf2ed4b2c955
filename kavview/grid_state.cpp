#include "grid_state.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kSection = QStringLiteral("grid");
const QString kSide = QStringLiteral("side");
const QString kSound = QStringLiteral("sound");
const QString kCells = QStringLiteral("cells");
const QString kFile = QStringLiteral("file");
const QString kFolder = QStringLiteral("folder");
const QString kChannel = QStringLiteral("channel");

} // namespace

CGridState::CGridState(const QString& strFile) : m_strFile(strFile) {
    if (m_strFile.isEmpty())
        return;
    QSettings state(m_strFile, QSettings::IniFormat);
    state.beginGroup(kSection);
    m_nSide = ValidGridSide(state.value(kSide, 1).toInt());
    m_nSoundCell = state.value(kSound, -1).toInt();
    if (m_nSoundCell < -1 || m_nSoundCell >= kMaxGridCells)
        m_nSoundCell = -1;
    const int nCells = std::min(state.beginReadArray(kCells), kMaxGridCells);
    for (int n = 0; n < nCells; ++n) {
        state.setArrayIndex(n);
        m_Cells[n] = {state.value(kFile).toString(), state.value(kFolder).toString(),
                      state.value(kChannel).toString()};
    }
    state.endArray();
}

void CGridState::SetSide(int nSide) {
    m_nSide = ValidGridSide(nSide);
    Save();
}

void CGridState::SetCell(int nCell, const SGridSource& source) {
    if (nCell < 0 || nCell >= kMaxGridCells)
        return;
    m_Cells[nCell] = source;
    Save();
}

void CGridState::SetSoundCell(int nCell) {
    m_nSoundCell = nCell >= 0 && nCell < kMaxGridCells ? nCell : -1;
    Save();
}

void CGridState::Save() const {
    if (m_strFile.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_strFile).absolutePath());
    QSettings state(m_strFile, QSettings::IniFormat);
    state.beginGroup(kSection);
    state.setValue(kSide, m_nSide);
    state.setValue(kSound, m_nSoundCell);
    state.beginWriteArray(kCells, kMaxGridCells);
    for (int n = 0; n < kMaxGridCells; ++n) {
        state.setArrayIndex(n);
        state.setValue(kFile, m_Cells[n].strFile);
        state.setValue(kFolder, m_Cells[n].strFolder);
        state.setValue(kChannel, m_Cells[n].strChannel);
    }
    state.endArray();
    state.endGroup();
    state.sync();
}
