#pragma once

#include "grid_state.h"
#include "kavplay.h"
#include "play_on.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>

class CFolderTimeLine;
class QLabel;

// One cell of the grid: a strip with what it plays (the channel's or the
// file's name) and the time of its own picture, over the native window the
// library draws into. While the group's time lies before its recording or
// in a gap of it, "No recording" covers the picture, so that no stale
// picture stands for that time. The cell owns the handle it plays.
class CGridCell : public QWidget {
    Q_OBJECT
public:
    // strNoRecording: the text over a cell with nothing to show.
    CGridCell(int nIndex, const QString& strNoRecording, QWidget* pParent);
    ~CGridCell() override;

    // Plays strPath (from the key frame at llOffset when not 0) in the
    // group, in step with it; whatever played before is closed. False when
    // the library refuses the file: the cell is then empty.
    bool Play(const SGridSource& source, const QString& strPath, int64_t llOffset,
              const QString& strName, KV_GROUP hGroup);
    // Stops and closes what it plays; the cell is empty.
    void Close();
    // Takes in the recording the handle went on into, queues the channel's
    // next one (with a folder) and shows the cell's time and state.
    void Refresh(const CFolderTimeLine* pFolder);
    // Sound of this cell on or off; false when the library refuses.
    bool SetSound(bool bOn);

    KV_HANDLE Handle() const { return m_hPlay; }
    const SGridSource& Source() const { return m_Source; }
    const QString& Path() const { return m_strPath; }
    bool Sound() const { return m_bSound; }
    // Whether "No recording" covers the picture.
    bool ShowsNoRecording() const;

signals:
    void DoubleClicked(int nIndex);
    void MenuAsked(int nIndex, const QPoint& globalPos);
    void FileDropped(int nIndex, const QString& strFile);

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

private:
    void PlacePicture();
    void ShowCaption(int64_t llStamp);

    int m_nIndex;
    QLabel* m_pCaption = nullptr;
    QWidget* m_pPicture = nullptr;
    QLabel* m_pNoRecording = nullptr;
    QSize m_Picture;
    SGridSource m_Source;
    QString m_strPath;
    QString m_strName;
    KV_HANDLE m_hPlay = nullptr;
    bool m_bSound = false;
    CPlayOn m_PlayOn;
    // The channel's next recording is to be queued.
    bool m_bQueueNext = false;
};
