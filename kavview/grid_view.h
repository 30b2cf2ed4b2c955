#pragma once

#include "grid_layout.h"
#include "grid_state.h"
#include "kavplay.h"
#include "key_map.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

// Handles cross signals as they are.
Q_DECLARE_OPAQUE_POINTER(KV_HANDLE)

class CFolderTimeLine;
class CFullScreen;
class CGridCell;
class CPlaySlider;
class QLabel;
class QMenu;

// The grid in the place of the video area: 2x2, 3x3 or 4x4 cells that play
// in step on one group clock (the library's group calls). The dialog's
// slider covers the group's range and its played time is the group's
// wall-clock time; the player's keys act on the group. A cell plays a
// recording or a channel of the open folder, chosen from its context menu
// or by dropping a file on it; a double-click lets it fill the grid and
// back. The full-screen keys let the whole grid fill the screen, as they do
// the single picture. One cell's sound may be heard. The layout and the
// cells are kept for the next start.
class CGridView : public QWidget {
    Q_OBJECT
public:
    // text(n) is language string n; the state goes to strStateFile, the
    // grid's pictures below strSnapshotFolder (with a trailing slash).
    CGridView(std::function<QString(int)> text, const QString& strStateFile,
              const QString& strSnapshotFolder, QWidget* pParent);
    ~CGridView() override;

    // The dialog's controls the grid uses while it is in use: the slider,
    // the total, played time and rate texts.
    void Attach(CPlaySlider* pSlider, QLabel* pTotal, QLabel* pPlayed, QLabel* pRate);
    // The dialog the grid returns to from full screen.
    void SetOwner(QWidget* pOwner);
    bool IsFullScreen() const;
    // Back from full screen into the dialog; nothing when it is there.
    void LeaveFullScreen();
    // The folder whose channels the cells offer; null: none.
    void SetFolder(const CFolderTimeLine* pFolder) { m_pFolder = pFolder; }

    // The layout kept from the last run, and the folder of its first
    // channel cell (empty when none plays a channel).
    int SavedSide() const { return m_State.Side(); }
    QString SavedFolder() const;
    // The cells of the folder's channels play, once it has been read.
    void OpenChannels();
    // 1 closes every cell and hides the grid; 2 to 4 show that many cells a
    // side, playing what was kept for them (and strFirstFile in the first
    // cell when it is empty).
    void SetSide(int nSide, const QString& strFirstFile = QString());
    int Side() const { return m_nSide; }
    bool InUse() const { return m_nSide > 1; }

    // A key's action on the group; false for those that are not the grid's.
    bool OnKey(KeyAction action);
    // Plays a file in a cell.
    void PlayFile(int nCell, const QString& strFile);
    // The "Layout" submenu, whose items ask for a side (SideAsked).
    void AddLayoutMenu(QMenu* pMenu);

    CGridCell* Cell(int nCell) const { return m_Cells[nCell]; }

signals:
    void SideAsked(int nSide);
    // Back in the dialog from full screen.
    void CameBack();
    // The user asks for a recording to play in a cell.
    void FileAsked(int nCell);
    // The library is asked to save a cell's picture.
    void CellSnapshotAsked(KV_HANDLE hPlay);
    // A picture of the whole grid was written, or could not be.
    void GridSnapshotSaved(const QString& strFile);
    void GridSnapshotFailed();

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void Open(int nCell, const SGridSource& source);
    void PlaceCells();
    void OnTick();
    void OnCellMenu(int nCell, const QPoint& globalPos);
    void OnDoubleClick(int nCell);
    void Seek(int64_t llStamp);
    void SeekBy(int nSeconds);
    void SetRate(int nRate);
    void ChooseSound(int nCell);
    void SnapGrid();
    bool Range(int64_t* pllFirst, int64_t* pllLast) const;
    int64_t GroupStamp() const;

    std::function<QString(int)> m_Text;
    CGridState m_State;
    QString m_strSnapshotFolder;
    std::array<CGridCell*, kMaxGridCells> m_Cells{};
    CFullScreen* m_pFullScreen = nullptr;
    const CFolderTimeLine* m_pFolder = nullptr;
    CPlaySlider* m_pSlider = nullptr;
    QLabel* m_pTotal = nullptr;
    QLabel* m_pPlayed = nullptr;
    QLabel* m_pRate = nullptr;
    KV_GROUP m_hGroup = nullptr;
    QTimer m_Timer;
    int m_nSide = 1;
    int m_nZoomed = -1;
    int m_nSoundCell = 0;
    bool m_bSoundOn = false;
    bool m_bPaused = false;
    int m_nRate = 0;
};
