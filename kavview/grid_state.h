#pragma once

#include "grid_layout.h"

#include <QString>

#include <array>

// What a cell of the grid plays: a recording, or a channel of a recorder's
// folder (which plays on across the channel's recordings); neither when the
// cell is empty.
struct SGridSource {
    QString strFile;
    QString strFolder;
    QString strChannel;

    bool IsChannel() const { return !strFolder.isEmpty() && !strChannel.isEmpty(); }
    bool IsEmpty() const { return strFile.isEmpty() && !IsChannel(); }
    bool operator==(const SGridSource&) const = default;
};

// The grid as kavview keeps it for the next start, in its state file (a
// "grid" section beside the recent recordings): the layout's side, what
// each cell plays and the cell whose sound is heard (-1: none). A file that
// cannot be read gives the single view with empty cells; one that cannot be
// written keeps the state in memory only.
class CGridState {
public:
    // The state file at strFile, read now; none when it is empty.
    explicit CGridState(const QString& strFile);

    int Side() const { return m_nSide; }
    const SGridSource& Cell(int nCell) const { return m_Cells[nCell]; }
    int SoundCell() const { return m_nSoundCell; }

    // Each change is written at once.
    void SetSide(int nSide);
    void SetCell(int nCell, const SGridSource& source);
    void SetSoundCell(int nCell);

private:
    void Save() const;

    QString m_strFile;
    int m_nSide = 1;
    std::array<SGridSource, kMaxGridCells> m_Cells;
    int m_nSoundCell = -1;
};
