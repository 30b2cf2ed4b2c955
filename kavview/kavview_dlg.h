#pragma once

#include "dialog_layout.h"
#include "kavplay.h"
#include "key_map.h"
#include "play_on.h"
#include "snapshot_watch.h"

#include <QAbstractNativeEventFilter>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

class CExportJob;
class CFolderTimeLine;
class CGridView;
class CLanguage;
class CProgramLanguage;
class CRecentFiles;
class CPlaySlider;
class CVideoStatic;
class QAction;
class QLabel;
class QPushButton;

// Message number of the library's end-of-file message to the dialog.
constexpr uint32_t WM_FILE_END = 0x1400;

// The player window: the video area, the position slider, the buttons and the
// time and rate texts. Controls carry their template ids as object names.
class CKavviewDlg : public QDialog, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Loads the language of the configuration file into `language`, which
    // must outlive the dialog.
    explicit CKavviewDlg(CLanguage& language, QWidget* pParent = nullptr);
    ~CKavviewDlg() override;

    // Opens a recording and plays it, as a file chosen in the file dialog,
    // from the key frame at llStartOffset (0: its start). False when it
    // cannot be opened or played (the user has been told).
    bool OpenAndPlay(const QString& strPath, int64_t llStartOffset = 0);

    // The folder that Snap saves pictures below, with a trailing slash.
    static QString SnapshotFolder();

    KV_HANDLE Handle() const { return m_hPlay; }
    const CProgramLanguage& ProgramLanguage() const { return *m_pProgramLanguage; }
    int Rate() const { return m_nRate; }
    bool Paused() const { return m_bPause != 0; }
    // A snapshot's file is being looked for.
    bool SnapshotAwaited() const { return m_SnapshotWatch.Waiting(); }
    CVideoStatic* Video() const { return m_wndVideo; }
    CGridView* Grid() const { return m_pGrid; }
    CPlaySlider* Slider() const { return m_sldPos; }

    bool nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr* pResult) override;

public slots:
    void OnButtonFile();
    void OnButtonPause();
    void OnButtonStop();
    void OnButtonSlow();
    void OnButtonQuick();
    void OnTimer();
    void OnReleasedCaptureSlider();
    void OnButtonPrevFrame();
    void OnButtonNextFrame();
    // The Left key: the exact previous frame.
    void OnKeyPrevFrame();
    void OnButtonSnap();
    void OnButtonSwitch();
    void OnFileEnd();
    void OnAbout();
    // The player's keys, in a message.
    void OnKeys();
    void OnExport();
    // Opens a recorder's folder as a time line.
    void OnOpenFolder();
    void OpenFolder(const QString& strFolder);

protected:
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
    void done(int nResult) override;

private:
    QString String(int n) const;
    QPushButton* Button(const char* pszId) const;
    void SetText(const char* pszId, const QString& strText);
    void EnableControls(bool bPlaying);
    void ShowRate();
    void StopAndClose();
    void Message(const QString& strText);
    void OnSnapshotSaved(const QString& strFile);
    // Asks the library for a picture of the handle below the snapshot folder.
    void Snap(KV_HANDLE hPlay);
    // The recording the user picks in the file dialog; empty when none.
    QString ChooseRecording();
    // The grid in the video area's place, its state kept in strStateFile.
    void MakeGrid(const QString& strStateFile);
    // The single view (1) or the grid of nSide x nSide cells.
    void SetLayout(int nSide);
    void ShowNoFile();
    // The video area or the grid back from full screen, whichever is there.
    void LeaveFullScreen();
    void ShowWallClock(uint32_t nPlayed);
    // The controls at their places for the dialog's size.
    void PlaceControls();
    // The time that a slider position stands for.
    uint32_t SliderSeconds(int nPosition) const;
    void OnSliderHovered(int nPosition, const QPoint& globalPos);
    void OnSliderMoved(int nPosition);
    void OnKey(KeyAction action);
    // Seeks to a share of the file, or by seconds from the played time.
    void SeekTo(float fPercent);
    void SeekBy(int nSeconds);
    // Sound on or off.
    void OnSound();
    // A click on the time line: the recording from its key frame at llOffset.
    void OnPlayFromTimeLine(const QString& strPath, qint64 llOffset, qint64 llKeyTime, bool bInGap);
    // The folder's next recording waits to be played on into; the gap to it,
    // if any, is told when playing goes on.
    void QueueNextRecording();
    // Playing went on into the recording queued: the texts and the
    // picture's shape follow it.
    void FollowNextRecording();
    void TakeRecordingStart();
    void ShowNotice(const QString& strText);

    // The language strings of the key list: "keys<TAB>what they do".
    static constexpr int kFirstKeyLine = 47;
    static constexpr int kLastKeyLine = 58;
    // The grid's lines, added later: the layout keys, a cell's double-click
    // and a drop on a cell.
    static constexpr int kFirstGridKeyLine = 79;
    static constexpr int kLastGridKeyLine = 81;
    // Timer ticks (of 500 ms) that a seek's target stands for the played time
    // at most.
    static constexpr int kSeekTicks = 4;
    // Seconds a notch of the mouse wheel seeks by.
    static constexpr int kWheelSeconds = 10;
    // How long a gap passed over is told.
    static constexpr int kGapNoticeMs = 4000;

    struct ControlPlace {
        QWidget* pControl;
        QRect rcFirst; // at the first size
        Growth growth;
    };

    CLanguage& m_Language;
    QSize m_FirstSize;
    std::vector<ControlPlace> m_Places;
    QStringList m_Strings;
    std::unique_ptr<CProgramLanguage> m_pProgramLanguage;
    std::unique_ptr<CRecentFiles> m_pRecent;
    CVideoStatic* m_wndVideo = nullptr;
    QLabel* m_stcCurrentTime = nullptr;
    QLabel* m_stcRate = nullptr;
    CPlaySlider* m_sldPos = nullptr;
    CGridView* m_pGrid = nullptr;
    QAction* m_pAbout = nullptr;
    QAction* m_pExport = nullptr;
    QAction* m_pKeepShape = nullptr;
    QAction* m_pKeys = nullptr;
    QAction* m_pOpenFolder = nullptr;
    QAction* m_pTimeLine = nullptr;
    // A recorder's folder as a time line, once one is opened.
    std::unique_ptr<CFolderTimeLine> m_pFolder;
    // The recording queued to play on into.
    CPlayOn m_PlayOn;
    CExportJob* m_pExportJob = nullptr; // while an export runs
    QTimer m_Timer;
    CSnapshotWatch m_SnapshotWatch;
    QString m_strFilePath;
    KV_HANDLE m_hPlay = nullptr;
    uint32_t m_nTotalTime = 0;
    int m_bPause = 0;
    int m_nRate = 0;
    bool m_bSound = false;
    // The time the last seek aims at, which stands for the played time
    // until the library tells it or m_nSeekTicks timer ticks have passed.
    uint32_t m_nSeekTarget = 0;
    int m_nSeekTicks = 0;
    // The open recording's first stamp, when it has one: wall-clock time.
    bool m_bWallClock = false;
    int64_t m_llFirstStamp = 0;
    // The language setting names the other language than the one in use.
    bool m_bSwitched = false;
    // A frame step since the last Pause press: the library's next Pause then
    // sets its rate back to 0.
    bool m_bStepped = false;
    uint32_t m_nEndAtom = 0;
};
