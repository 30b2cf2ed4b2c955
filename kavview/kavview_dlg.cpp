#include "kavview_dlg.h"

#include "about_dlg.h"
#include "dialog_layout.h"
#include "dialog_support.h"
#include "export_dlg.h"
#include "file_dialog_look.h"
#include "folder_time_line.h"
#include "grid_view.h"
#include "key_map.h"
#include "language.h"
#include "language_switch.h"
#include "letterbox.h"
#include "open_reason.h"
#include "play_slider.h"
#include "program_language.h"
#include "recent_files.h"
#include "recording_start.h"
#include "video_static.h"
#include "x11_connection.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolTip>

#include <algorithm>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// The controls of the dialog template in tab order, placed in dialog units.
enum class Kind { Video, Slider, Button, Text };
struct TemplateControl {
    const char* pszId;
    Kind kind;
    int x, y, w, h;
    bool bVisible;
    int nString; // caption, or -1 for none
};
constexpr TemplateControl kControls[] = {
    {"1046", Kind::Video, 0, 0, 321, 219, true, -1},
    {"1040", Kind::Slider, 0, 221, 321, 11, true, -1},
    {"1041", Kind::Button, 10, 251, 29, 14, true, 0},
    {"1044", Kind::Button, 78, 251, 29, 14, true, 2},
    {"1045", Kind::Button, 112, 251, 29, 14, true, 3},
    {"1013", Kind::Button, 146, 251, 29, 14, true, 4},
    {"1043", Kind::Button, 44, 251, 29, 14, true, 1},
    {"1047", Kind::Text, 15, 235, 77, 8, true, 8},
    {"1048", Kind::Text, 158, 236, 109, 8, true, 10},
    {"1049", Kind::Text, 103, 236, 51, 8, true, 9},
    {"1050", Kind::Button, 285, 234, 29, 14, false, 6},
    {"1051", Kind::Button, 180, 251, 43, 14, true, 5},
    {"1052", Kind::Button, 228, 251, 29, 14, true, 7},
    {"1006", Kind::Button, 260, 252, 33, 14, true, 23},
};

// The playback buttons, enabled exactly while a file is open.
constexpr const char* kPlaybackButtons[] = {"1043", "1044", "1045", "1013", "1050", "1051", "1052"};

int KV_CALL IgnorePicture(int, unsigned char*) {
    return 0;
}

} // namespace

CKavviewDlg::CKavviewDlg(CLanguage& language, QWidget* pParent)
    : QDialog(pParent), m_Language(language) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    const CDialogUnits units(font());
    // The template's size is the first and the smallest.
    m_FirstSize = units.Size(321, 275);
    resize(m_FirstSize);
    setMinimumSize(m_FirstSize);

    QWidget* pPrevious = nullptr;
    for (const TemplateControl& control : kControls) {
        QWidget* pControl = nullptr;
        switch (control.kind) {
        case Kind::Video:
            pControl = m_wndVideo = new CVideoStatic(this);
            break;
        case Kind::Slider:
            pControl = m_sldPos = new CPlaySlider(this);
            break;
        case Kind::Button: {
            // Reached by Tab only: a click leaves the keys where they were,
            // and Return presses no button that was clicked before.
            auto* pButton = new QPushButton(this);
            pButton->setFocusPolicy(Qt::TabFocus);
            pButton->setAutoDefault(false);
            pControl = pButton;
            break;
        }
        case Kind::Text: {
            auto* pLabel = new QLabel(this);
            pLabel->setTextFormat(Qt::PlainText);
            pControl = pLabel;
            break;
        }
        }
        pControl->setObjectName(QLatin1String(control.pszId));
        const QRect rcFirst = units.Rect(control.x, control.y, control.w, control.h);
        pControl->setGeometry(rcFirst);
        m_Places.push_back({pControl, rcFirst,
                            control.kind == Kind::Video    ? Growth::Area
                            : control.kind == Kind::Slider ? Growth::Width
                                                           : Growth::None});
        pControl->setVisible(control.bVisible);
        if (pControl->focusPolicy() & Qt::TabFocus) {
            if (pPrevious)
                setTabOrder(pPrevious, pControl);
            pPrevious = pControl;
        }
    }
    m_stcCurrentTime = findChild<QLabel*>(QStringLiteral("1048"));
    m_stcRate = findChild<QLabel*>(QStringLiteral("1049"));

    // When the configured entry names no language, the table keeps the
    // template captions; the dialog is set up the same way either way, so
    // that the slider has its range and the playback buttons their state.
    m_Language.LoadLanguage();
    m_Strings = LanguageTexts(m_Language.Strings(), m_Language.StringCount());
    m_pProgramLanguage = std::make_unique<CProgramLanguage>(m_Language.Code());
    // Beside the user's language setting.
    const QString strUserFile = QString::fromLocal8Bit(m_Language.UserConfigFile());
    const QString strStateFile =
        strUserFile.isEmpty() ? QString() : QFileInfo(strUserFile).absolutePath() + "/state";
    m_pRecent = std::make_unique<CRecentFiles>(strStateFile);
    setAcceptDrops(true);
    // Messages and texts the language file lacks, and that the template has
    // no caption for, are the program's own.
    for (int n = 0; n < m_Strings.size(); ++n)
        if (m_Strings[n].isEmpty() && !m_pProgramLanguage->StandIn(n).isNull())
            m_Strings[n] = m_pProgramLanguage->StandIn(n);
    m_pAbout = new QAction(String(22), this);
    m_pAbout->setObjectName(QStringLiteral("IDM_ABOUTBOX"));
    connect(m_pAbout, &QAction::triggered, this, &CKavviewDlg::OnAbout);
    m_pKeepShape = new QAction(String(44), this);
    m_pKeepShape->setObjectName(QStringLiteral("IDM_KEEPSHAPE"));
    m_pKeepShape->setCheckable(true);
    m_pKeepShape->setChecked(true);
    connect(m_pKeepShape, &QAction::toggled, m_wndVideo, &CVideoStatic::SetKeepShape);
    m_pOpenFolder = new QAction(String(61), this);
    m_pOpenFolder->setObjectName(QStringLiteral("IDM_OPEN_FOLDER"));
    connect(m_pOpenFolder, &QAction::triggered, this, &CKavviewDlg::OnOpenFolder);
    m_pTimeLine = new QAction(String(62), this);
    m_pTimeLine->setObjectName(QStringLiteral("IDM_TIME_LINE"));
    connect(m_pTimeLine, &QAction::triggered, this, [this] {
        if (m_pFolder && m_pFolder->IsOpen()) {
            m_pFolder->Panel().show();
            m_pFolder->Panel().raise();
        }
    });
    m_pKeys = new QAction(String(45), this);
    m_pKeys->setObjectName(QStringLiteral("IDM_KEYS"));
    connect(m_pKeys, &QAction::triggered, this, &CKavviewDlg::OnKeys);
    m_pExport = new QAction(ExportText(m_Strings, kExportItem), this);
    m_pExport->setObjectName(QStringLiteral("IDM_EXPORT"));
    connect(m_pExport, &QAction::triggered, this, &CKavviewDlg::OnExport);
    setWindowTitle(String(17));
    for (const TemplateControl& control : kControls)
        if (control.nString >= 0)
            SetText(control.pszId, String(control.nString));
    setWindowIcon(QApplication::windowIcon());
    m_wndVideo->SetOwner(this);
    EnableControls(false);
    m_sldPos->setRange(0, kSliderMax);
    // Page Up and Page Down move the thumb by a fifth of the range.
    m_sldPos->setPageStep(kSliderMax / 5);

    connect(Button("1041"), &QPushButton::clicked, this, &CKavviewDlg::OnButtonFile);
    connect(Button("1043"), &QPushButton::clicked, this, &CKavviewDlg::OnButtonPause);
    connect(Button("1044"), &QPushButton::clicked, this, &CKavviewDlg::OnButtonStop);
    connect(Button("1045"), &QPushButton::clicked, this, &CKavviewDlg::OnButtonSlow);
    connect(Button("1013"), &QPushButton::clicked, this, &CKavviewDlg::OnButtonQuick);
    connect(&m_Timer, &QTimer::timeout, this, &CKavviewDlg::OnTimer);
    connect(m_sldPos, &CPlaySlider::ReleasedCapture, this, &CKavviewDlg::OnReleasedCaptureSlider);
    connect(Button("1050"), &QPushButton::clicked, this, &CKavviewDlg::OnButtonPrevFrame);
    connect(Button("1051"), &QPushButton::clicked, this, &CKavviewDlg::OnButtonNextFrame);
    connect(Button("1052"), &QPushButton::clicked, this, &CKavviewDlg::OnButtonSnap);
    m_sldPos->setFocusPolicy(Qt::TabFocus);
    connect(m_wndVideo, &CVideoStatic::CameBack, this, &CKavviewDlg::PlaceControls);
    connect(m_wndVideo, &CVideoStatic::Wheel, this, [this](int n) { SeekBy(n * kWheelSeconds); });
    connect(m_sldPos, &CPlaySlider::Wheel, this, [this](int n) { SeekBy(n * kWheelSeconds); });
    connect(m_sldPos, &CPlaySlider::Hovered, this, &CKavviewDlg::OnSliderHovered);
    connect(m_sldPos, &QSlider::sliderMoved, this, &CKavviewDlg::OnSliderMoved);
    connect(Button("1006"), &QPushButton::clicked, this, &CKavviewDlg::OnButtonSwitch);
    m_Timer.setInterval(500);
    connect(&m_SnapshotWatch, &CSnapshotWatch::Saved, this, &CKavviewDlg::OnSnapshotSaved);
    MakeGrid(strStateFile);

    m_nEndAtom = InternAtom(KV_END_MESSAGE_ATOM);
    qApp->installNativeEventFilter(this);
    // The player's keys work wherever the focus is in its windows.
    qApp->installEventFilter(this);
}

CKavviewDlg::~CKavviewDlg() {
    qApp->removeEventFilter(this);
    qApp->removeNativeEventFilter(this);
    StopAndClose();
    // Back into the dialog, so that the area goes with it.
    LeaveFullScreen();
}

QString CKavviewDlg::String(int n) const {
    // A language file from before a string was added has fewer strings.
    return n < m_Strings.size() ? m_Strings[n] : m_pProgramLanguage->StandIn(n);
}

QPushButton* CKavviewDlg::Button(const char* pszId) const {
    return findChild<QPushButton*>(QLatin1String(pszId));
}

void CKavviewDlg::SetText(const char* pszId, const QString& strText) {
    QWidget* pControl = findChild<QWidget*>(QLatin1String(pszId));
    if (auto* pButton = qobject_cast<QPushButton*>(pControl))
        pButton->setText(strText);
    else if (auto* pLabel = qobject_cast<QLabel*>(pControl))
        pLabel->setText(strText);
}

void CKavviewDlg::Message(const QString& strText) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), strText, QMessageBox::Ok,
                    this);
    box.exec();
}

void CKavviewDlg::EnableControls(bool bPlaying) {
    Button("1041")->setEnabled(!bPlaying);
    for (const char* pszId : kPlaybackButtons)
        Button(pszId)->setEnabled(bPlaying);
}

void CKavviewDlg::OnButtonFile() {
    const QString strFile = ChooseRecording();
    if (!strFile.isEmpty())
        OpenAndPlay(strFile);
}

QString CKavviewDlg::ChooseRecording() {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(FileDialogFilter(String(21)));
    if (!m_pRecent->LastFolder().isEmpty())
        dialog.setDirectory(m_pRecent->LastFolder());
    PrepareFileDialog(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

bool CKavviewDlg::OpenAndPlay(const QString& strPath, int64_t llStartOffset) {
    // A recording opened alone plays in the single view.
    if (m_pGrid->InUse())
        SetLayout(1);
    StopAndClose();
    m_strFilePath = strPath;
    m_hPlay = KV_H264_OpenFile(QFile::encodeName(m_strFilePath).constData());
    if (!m_hPlay) {
        const int nReason = OpenReasonString(KV_H264_GetLastError());
        ShowNoFile();
        const QString strText = String(12) + "\n" + m_strFilePath;
        Message(nReason ? strText + "\n" + String(nReason) : strText);
        return false;
    }
    TakeRecordingStart();
    KV_H264_SetFileEndMsg(m_hPlay, winId(), WM_FILE_END);
    const uint32_t nTotal = static_cast<uint32_t>(KV_H264_GetFileTime(m_hPlay));
    m_nRate = 0;
    m_nTotalTime = nTotal;
    // A newly opened file plays: the next Pause press pauses it.
    m_bPause = 0;
    m_bStepped = false;
    m_nSeekTicks = 0;
    ShowRate();
    SetText("1047", FormatClock(String(8), nTotal));
    SetText("1048", String(10) + QStringLiteral("00:00:00"));
    ShowWallClock(0);
    // Played from a place, it starts paused until it is there, so that no
    // picture of its start is shown first.
    const bool bFromPlace = llStartOffset > 0;
    if (bFromPlace)
        KV_H264_Pause(m_hPlay, 1);
    if (!KV_H264_Play(m_hPlay, m_wndVideo->PictureWindow())) {
        KV_H264_CloseFile(m_hPlay);
        m_hPlay = nullptr;
        ShowNoFile();
        Message(String(11) + "\n" + m_strFilePath);
        return false;
    }
    if (bFromPlace) {
        KV_H264_SetPlayOffset(m_hPlay, llStartOffset);
        KV_H264_Pause(m_hPlay, 0);
    }
    KV_H264_SetCallBackFrameYUVData(m_hPlay, 1, IgnorePicture);
    KV_H264_OpenSound(m_hPlay);
    m_bSound = true;
    setWindowTitle(m_strFilePath);
    m_pRecent->Add(m_strFilePath);
    EnableControls(true);
    m_Timer.start();
    // The keys go to the player, not to the button that had the focus.
    m_wndVideo->setFocus();
    return true;
}

void CKavviewDlg::OnOpenFolder() {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!m_pRecent->LastFolder().isEmpty())
        dialog.setDirectory(m_pRecent->LastFolder());
    PrepareFileDialog(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    OpenFolder(dialog.selectedFiles().first());
}

void CKavviewDlg::OpenFolder(const QString& strFolder) {
    m_pFolder = std::make_unique<CFolderTimeLine>();
    m_pGrid->SetFolder(m_pFolder.get());
    CTimeLinePanel& panel = m_pFolder->Panel();
    // The panel comes at once and says what it is doing while the folder is read.
    panel.SetCaption(String(63));
    panel.show();
    connect(m_pFolder.get(), &CFolderTimeLine::Read, this, [this, strFolder] {
        CTimeLinePanel& shown = m_pFolder->Panel();
        shown.SetCaption(String(62) + QStringLiteral(" - ") + strFolder);
        shown.show();
        shown.raise();
        m_pGrid->OpenChannels();
    });
    connect(m_pFolder.get(), &CFolderTimeLine::Failed, this, [this] {
        m_pFolder->Panel().hide();
        Message(String(64) + "\n" + m_pFolder->Folder());
    });
    connect(m_pFolder.get(), &CFolderTimeLine::PlayFrom, this, &CKavviewDlg::OnPlayFromTimeLine);
    if (!m_pFolder->Open(strFolder))
        Message(String(64) + "\n" + strFolder);
}

void CKavviewDlg::OnPlayFromTimeLine(const QString& strPath, qint64 llOffset, qint64 llKeyTime,
                                     bool bInGap) {
    if (!OpenAndPlay(strPath, llOffset))
        return;
    // A click in a gap plays the next recording from its start, and says so.
    if (bInGap)
        ShowNotice(String(66).arg(FormatWallClock(QString(), llKeyTime).trimmed()));
    QueueNextRecording();
}

// The open recording's first stamp and picture shape, read from its bytes.
void CKavviewDlg::TakeRecordingStart() {
    const SRecordingStart start = ReadRecordingStart(m_strFilePath);
    m_bWallClock = start.bHasStamp;
    m_llFirstStamp = start.llFirstStamp;
    m_wndVideo->SetPictureSize(ShownPictureSize(start.picture.width(), start.picture.height()));
}

// A few seconds of text over the picture.
void CKavviewDlg::ShowNotice(const QString& strText) {
    QToolTip::showText(m_wndVideo->mapToGlobal(m_wndVideo->rect().center()), strText, m_wndVideo,
                       QRect(), kGapNoticeMs);
}

void CKavviewDlg::QueueNextRecording() {
    m_PlayOn.Queue(m_hPlay, m_pFolder.get(), m_strFilePath);
}

void CKavviewDlg::FollowNextRecording() {
    if (!m_PlayOn.WentOn(m_hPlay))
        return;
    m_strFilePath = m_PlayOn.Next();
    TakeRecordingStart();
    m_nTotalTime = static_cast<uint32_t>(KV_H264_GetFileTime(m_hPlay));
    SetText("1047", FormatClock(String(8), m_nTotalTime));
    setWindowTitle(m_strFilePath);
    // A gap passed over is told over the picture for a few seconds.
    if (m_PlayOn.Gap())
        ShowNotice(String(65).arg(FormatWallClock(QString(), m_PlayOn.GapFrom()).trimmed(),
                                  FormatWallClock(QString(), m_PlayOn.GapTo()).trimmed()));
    QueueNextRecording();
}

void CKavviewDlg::StopAndClose() {
    if (!m_hPlay)
        return;
    m_Timer.stop();
    m_SnapshotWatch.Stop();
    KV_H264_SetPlayRate(m_hPlay, 0);
    KV_H264_Stop(m_hPlay);
    KV_H264_CloseFile(m_hPlay);
    m_hPlay = nullptr;
    EnableControls(false);
}

void CKavviewDlg::OnButtonStop() {
    StopAndClose();
}

void CKavviewDlg::MakeGrid(const QString& strStateFile) {
    m_pGrid =
        new CGridView([this](int n) { return String(n); }, strStateFile, SnapshotFolder(), this);
    m_pGrid->Attach(m_sldPos, findChild<QLabel*>(QStringLiteral("1047")), m_stcCurrentTime,
                    m_stcRate);
    m_pGrid->SetOwner(this);
    connect(m_pGrid, &CGridView::CameBack, this, &CKavviewDlg::PlaceControls);
    connect(m_pGrid, &CGridView::SideAsked, this, &CKavviewDlg::SetLayout);
    connect(m_pGrid, &CGridView::FileAsked, this, [this](int nCell) {
        const QString strFile = ChooseRecording();
        if (!strFile.isEmpty())
            m_pGrid->PlayFile(nCell, strFile);
    });
    connect(m_pGrid, &CGridView::CellSnapshotAsked, this, &CKavviewDlg::Snap);
    connect(m_pGrid, &CGridView::GridSnapshotSaved, this, &CKavviewDlg::OnSnapshotSaved);
    connect(m_pGrid, &CGridView::GridSnapshotFailed, this, [this] { Message(String(14)); });
    // The grid kept from the last run comes back once the dialog is up.
    if (m_pGrid->SavedSide() > 1)
        QTimer::singleShot(0, this, [this] {
            SetLayout(m_pGrid->SavedSide());
            // Its channels play once their folder has been read.
            if (!m_pGrid->SavedFolder().isEmpty())
                OpenFolder(m_pGrid->SavedFolder());
        });
}

void CKavviewDlg::SetLayout(int nSide) {
    const bool bWasGrid = m_pGrid->InUse();
    // The recording playing alone goes on in the grid's first cell.
    const QString strPlaying = m_hPlay ? m_strFilePath : QString();
    if (nSide > 1) {
        if (m_wndVideo->IsFullScreen())
            m_wndVideo->SwitchFullScreen();
        StopAndClose();
    }
    m_pGrid->SetSide(nSide, strPlaying);
    m_wndVideo->setVisible(!m_pGrid->InUse());
    if (bWasGrid != m_pGrid->InUse())
        ShowNoFile();
}

void CKavviewDlg::OnFileEnd() {
    StopAndClose();
}

void CKavviewDlg::done(int nResult) {
    StopAndClose();
    LeaveFullScreen();
    QDialog::done(nResult);
}

void CKavviewDlg::LeaveFullScreen() {
    if (m_wndVideo->IsFullScreen())
        m_wndVideo->SwitchFullScreen();
    m_pGrid->LeaveFullScreen();
}

// After a file that did not open or play, nothing names the file before it.
void CKavviewDlg::ShowNoFile() {
    setWindowTitle(String(17));
    SetText("1047", String(8));
    SetText("1048", String(10));
    SetText("1049", String(9));
    m_sldPos->setValue(0);
    m_stcCurrentTime->setToolTip(QString());
    m_wndVideo->SetPictureSize(QSize());
}

void CKavviewDlg::PlaceControls() {
    const QSize extra = size() - m_FirstSize;
    for (const ControlPlace& place : m_Places)
        // The full-screen video area comes back to its place later.
        if (place.pControl != m_wndVideo || !m_wndVideo->IsFullScreen())
            place.pControl->setGeometry(GrownRect(place.rcFirst, place.growth, extra));
    // The grid takes the video area's place.
    if (!m_pGrid->IsFullScreen())
        m_pGrid->setGeometry(GrownRect(m_Places.front().rcFirst, Growth::Area, extra));
}

void CKavviewDlg::resizeEvent(QResizeEvent* pEvent) {
    QDialog::resizeEvent(pEvent);
    PlaceControls();
}

// The window manager's full screen (its key or menu) is the video's.
void CKavviewDlg::changeEvent(QEvent* pEvent) {
    QDialog::changeEvent(pEvent);
    if (pEvent->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowFullScreen))
        return;
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    if (!m_wndVideo->IsFullScreen() && !m_pGrid->IsFullScreen())
        QTimer::singleShot(0, this, [this] { OnKey(KeyAction::FullScreen); });
}

bool CKavviewDlg::eventFilter(QObject* pObject, QEvent* pEvent) {
    if (pEvent->type() != QEvent::KeyPress || !pObject->isWidgetType())
        return false;
    // Keys of a message box, the file dialog or a menu are theirs.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    const QWidget* pWindow = static_cast<QWidget*>(pObject)->window();
    if (pWindow != this && pWindow != m_wndVideo && pWindow != m_pGrid)
        return false;
    const auto* pKey = static_cast<QKeyEvent*>(pEvent);
    const KeyAction action = ActionForKey(pKey->key(), pKey->modifiers());
    if (action == KeyAction::None)
        return false;
    OnKey(action);
    return true;
}

void CKavviewDlg::OnKey(KeyAction action) {
    if (const int nSide = LayoutSide(action)) {
        SetLayout(nSide);
        return;
    }
    if (m_pGrid->OnKey(action))
        return;
    switch (action) {
    case KeyAction::None:
        break;
    case KeyAction::PauseResume:
        OnButtonPause();
        break;
    case KeyAction::FullScreen:
        m_wndVideo->SwitchFullScreen();
        break;
    case KeyAction::LeaveFullScreen:
        LeaveFullScreen();
        break;
    case KeyAction::StepBack:
        OnKeyPrevFrame();
        break;
    case KeyAction::StepForward:
        OnButtonNextFrame();
        break;
    case KeyAction::Back10s:
    case KeyAction::Forward10s:
    case KeyAction::Back1Min:
    case KeyAction::Forward1Min:
        SeekBy(SeekSeconds(action));
        break;
    case KeyAction::ToStart:
        SeekTo(0.0f);
        break;
    case KeyAction::ToEnd:
        SeekTo(100.0f);
        break;
    case KeyAction::Slower:
        if (Button("1045")->isEnabled())
            OnButtonSlow();
        break;
    case KeyAction::Faster:
        if (Button("1013")->isEnabled())
            OnButtonQuick();
        break;
    case KeyAction::Sound:
        OnSound();
        break;
    case KeyAction::Open:
        OnButtonFile();
        break;
    case KeyAction::Quit:
        close();
        break;
    case KeyAction::Single:
    case KeyAction::Grid2:
    case KeyAction::Grid3:
    case KeyAction::Grid4:
        break;
    }
}

void CKavviewDlg::SeekTo(float fPercent) {
    if (!m_hPlay)
        return;
    KV_H264_SetPlayPos(m_hPlay, fPercent);
    m_sldPos->setValue(static_cast<int>(fPercent * kSliderMax / 100.0f));
    m_nSeekTarget = static_cast<uint32_t>(double(fPercent) * m_nTotalTime / 100.0);
    m_nSeekTicks = kSeekTicks;
}

void CKavviewDlg::SeekBy(int nSeconds) {
    if (!m_hPlay)
        return;
    // Just after a seek the library may still tell the time before it: a
    // quick second press goes on from the first one's target.
    const auto nPlayed =
        m_nSeekTicks > 0 ? m_nSeekTarget : static_cast<uint32_t>(KV_H264_GetPlayedTime(m_hPlay));
    SeekTo(SeekPercent(nPlayed, nSeconds, m_nTotalTime));
}

void CKavviewDlg::OnSound() {
    if (!m_hPlay)
        return;
    if (m_bSound)
        KV_H264_CloseSound(m_hPlay);
    else
        KV_H264_OpenSound(m_hPlay);
    m_bSound = !m_bSound;
}

void CKavviewDlg::OnButtonPause() {
    if (!m_hPlay)
        return;
    SetText("1043", String(1));
    const int bPause = !m_bPause;
    KV_H264_Pause(m_hPlay, bPause);
    m_bPause = bPause;
    if (m_bStepped) {
        m_bStepped = false;
        m_nRate = 0;
        Button("1045")->setEnabled(true);
        Button("1013")->setEnabled(true);
        ShowRate();
    }
}

void CKavviewDlg::ShowRate() {
    m_stcRate->setText(FormatRate(String(9), m_nRate));
}

void CKavviewDlg::OnButtonSlow() {
    if (!m_hPlay)
        return;
    --m_nRate;
    KV_H264_SetPlayRate(m_hPlay, m_nRate);
    Button("1045")->setEnabled(m_nRate != -4);
    Button("1013")->setEnabled(true);
    ShowRate();
}

void CKavviewDlg::OnButtonQuick() {
    if (!m_hPlay)
        return;
    ++m_nRate;
    KV_H264_SetPlayRate(m_hPlay, m_nRate);
    Button("1013")->setEnabled(m_nRate != 4);
    Button("1045")->setEnabled(true);
    ShowRate();
}

void CKavviewDlg::OnButtonPrevFrame() {
    if (!m_hPlay)
        return;
    KV_H264_OneByOne(m_hPlay, 1);
    m_bPause = 1;
    m_bStepped = true;
}

void CKavviewDlg::OnKeyPrevFrame() {
    if (!m_hPlay)
        return;
    KV_H264_PrevFrame(m_hPlay);
    m_bPause = 1;
}

void CKavviewDlg::OnButtonNextFrame() {
    if (!m_hPlay)
        return;
    KV_H264_OneByOne(m_hPlay, 0);
    m_bPause = 1;
    m_bStepped = true;
}

QString CKavviewDlg::SnapshotFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
           QStringLiteral("/BMPrecord/");
}

void CKavviewDlg::OnButtonSnap() {
    if (m_hPlay)
        Snap(m_hPlay);
}

void CKavviewDlg::Snap(KV_HANDLE hPlay) {
    const QString strFolder = SnapshotFolder();
    // A file or a dangling link in its place: the library could write
    // nothing there, and the watch would wait for ever.
    if (!QDir().mkpath(strFolder)) {
        m_SnapshotWatch.Stop();
        Message(QStringLiteral("%1 %2 %3").arg(String(14), String(35), strFolder));
        return;
    }
    // The library saves the next picture it shows, or while paused the one
    // on screen at once: the watch knows the files from before the request,
    // and the message waits for the new one and names it.
    m_SnapshotWatch.Expect(strFolder);
    if (!KV_H264_CaptureImage(hPlay, QFile::encodeName(strFolder).constData())) {
        m_SnapshotWatch.Withdraw();
        Message(String(14));
    }
}

void CKavviewDlg::OnSnapshotSaved(const QString& strFile) {
    Message(QStringLiteral("%1 %2 %3").arg(String(13), String(15), strFile));
}

void CKavviewDlg::OnTimer() {
    if (!m_hPlay)
        return;
    // The thumb, and the time it shows, stay where the user holds it.
    if (m_sldPos->LButtonDown())
        return;
    FollowNextRecording();
    if (m_pFolder) {
        int64_t llPosition = 0;
        if (KV_H264_GetPlayedStamp(m_hPlay, &llPosition))
            m_pFolder->Panel().SetPosition(llPosition);
    }
    const uint32_t nPlayed = static_cast<uint32_t>(KV_H264_GetPlayedTime(m_hPlay));
    if (m_nSeekTicks > 0)
        m_nSeekTicks =
            nPlayed + 1 >= m_nSeekTarget && nPlayed <= m_nSeekTarget + 1 ? 0 : m_nSeekTicks - 1;
    int64_t llStamp = 0;
    // From a recorder's folder the played time is the recording's own date
    // and time: the recordings follow one another.
    if (m_pFolder && m_bWallClock && KV_H264_GetPlayedStamp(m_hPlay, &llStamp))
        m_stcCurrentTime->setText(FormatWallClock(String(10), llStamp));
    else
        m_stcCurrentTime->setText(FormatClock(String(10), nPlayed));
    ShowWallClock(nPlayed);
    m_sldPos->setValue(ThumbPosition(nPlayed, m_nTotalTime));
}

// The recorder stamps its frames with its wall clock: the played time's
// tooltip says when the picture was recorded.
void CKavviewDlg::ShowWallClock(uint32_t nPlayed) {
    m_stcCurrentTime->setToolTip(
        m_bWallClock ? FormatWallClock(String(60), m_llFirstStamp + int64_t(nPlayed) * 1000000)
                     : QString());
}

uint32_t CKavviewDlg::SliderSeconds(int nPosition) const {
    return static_cast<uint32_t>(uint64_t(std::clamp(nPosition, 0, kSliderMax)) * m_nTotalTime /
                                 kSliderMax);
}

void CKavviewDlg::OnSliderHovered(int nPosition, const QPoint& globalPos) {
    if (!m_hPlay)
        return;
    QToolTip::showText(globalPos, FormatClock(String(10), SliderSeconds(nPosition)), m_sldPos);
}

// While the thumb is dragged, the played time shows where it would seek to.
void CKavviewDlg::OnSliderMoved(int nPosition) {
    if (m_hPlay)
        m_stcCurrentTime->setText(FormatClock(String(10), SliderSeconds(nPosition)));
}

void CKavviewDlg::OnReleasedCaptureSlider() {
    SeekTo(SliderPercent(m_sldPos->value()));
}

void CKavviewDlg::OnButtonSwitch() {
    int nError = 0;
    const SwitchResult result =
        SwitchUserLanguage(m_Language.ConfigFile(), m_Language.UserConfigFile(), &nError);
    const QString strUserFile = QString::fromLocal8Bit(m_Language.UserConfigFile());
    switch (result) {
    case SwitchResult::Switched:
        // Each press flips the setting: every second one brings back the
        // language in use.
        m_bSwitched = !m_bSwitched;
        Message(m_pProgramLanguage->Text(m_bSwitched ? ProgramText::LanguageSwitched
                                                     : ProgramText::LanguageStays));
        break;
    case SwitchResult::NoSetting:
        Message(m_pProgramLanguage->Text(ProgramText::LanguageNoSetting).arg(strUserFile));
        break;
    case SwitchResult::Missing:
    case SwitchResult::ReadOnly:
    case SwitchResult::Failed:
        Message(m_pProgramLanguage->Text(ProgramText::LanguageNotSwitched)
                    .arg(strUserFile, QString::fromLocal8Bit(std::strerror(nError))));
        break;
    }
}

void CKavviewDlg::OnKeys() {
    QString strTable = QStringLiteral("<table>");
    std::vector<int> lines;
    for (int n = kFirstKeyLine; n <= kLastKeyLine; ++n)
        lines.push_back(n);
    for (int n = kFirstGridKeyLine; n <= kLastGridKeyLine; ++n)
        lines.push_back(n);
    for (int n : lines) {
        const QString strLine = String(n);
        strTable += QStringLiteral("<tr><td>%1</td><td>&nbsp;&nbsp;%2</td></tr>")
                        .arg(strLine.section(QChar('\t'), 0, 0).toHtmlEscaped(),
                             strLine.section(QChar('\t'), 1).toHtmlEscaped());
    }
    QMessageBox box(QMessageBox::NoIcon, String(46), strTable + QStringLiteral("</table>"),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::RichText);
    box.exec();
}

void CKavviewDlg::OnAbout() {
    CAboutDlg about(m_Strings, this);
    about.exec();
}

void CKavviewDlg::OnExport() {
    if (!m_hPlay || m_pExportJob)
        return;
    const uint32_t nFrom = SliderSeconds(m_sldPos->value());
    CExportDlg save(m_Strings, m_strFilePath, nFrom, this);
    if (save.exec() != QDialog::Accepted || save.Output().isEmpty())
        return;
    SExportRequest request;
    request.strInput = QFile::encodeName(m_strFilePath).toStdString();
    request.strOutput = QFile::encodeName(save.Output()).toStdString();
    request.llFrom = save.FromSlider() ? int64_t(nFrom) * 1000000 : 0;
    request.bReplace = save.AskedToReplace();
    m_pExportJob = new CExportJob(m_Strings, request, this);
    connect(m_pExportJob, &CExportJob::Ended, this, [this] {
        m_pExportJob->deleteLater();
        m_pExportJob = nullptr;
    });
    m_pExportJob->show();
}

void CKavviewDlg::contextMenuEvent(QContextMenuEvent* pEvent) {
    QMenu menu(this);
    m_pExport->setEnabled(m_hPlay && !m_pExportJob);
    menu.addAction(m_pKeepShape);
    m_pGrid->AddLayoutMenu(&menu);
    QMenu* pRecent = menu.addMenu(String(59));
    pRecent->setObjectName(QStringLiteral("IDM_RECENT"));
    for (const QString& strFile : m_pRecent->Files())
        // An & in a name is no shortcut mark.
        connect(pRecent->addAction(QString(strFile).replace('&', QStringLiteral("&&"))),
                &QAction::triggered, this, [this, strFile] { OpenAndPlay(strFile); });
    pRecent->setEnabled(!m_pRecent->Files().isEmpty());
    menu.addAction(m_pOpenFolder);
    m_pTimeLine->setEnabled(m_pFolder && m_pFolder->IsOpen());
    menu.addAction(m_pTimeLine);
    menu.addAction(m_pExport);
    menu.addAction(m_pKeys);
    menu.addAction(m_pAbout);
    menu.exec(pEvent->globalPos());
}

void CKavviewDlg::dragEnterEvent(QDragEnterEvent* pEvent) {
    if (!DraggedFile(pEvent->mimeData()).isEmpty())
        pEvent->acceptProposedAction();
}

void CKavviewDlg::dropEvent(QDropEvent* pEvent) {
    const QString strFile = DraggedFile(pEvent->mimeData());
    if (strFile.isEmpty())
        return;
    pEvent->acceptProposedAction();
    // Opened once the drop has ended, so that a message about the file does
    // not hold the dragging program.
    QTimer::singleShot(0, this, [this, strFile] { OpenAndPlay(strFile); });
}

bool CKavviewDlg::nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr*) {
    if (m_nEndAtom == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* pEvent = static_cast<const xcb_generic_event_t*>(pMessage);
    if ((pEvent->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* pClient = reinterpret_cast<const xcb_client_message_event_t*>(pEvent);
    if (pClient->type != m_nEndAtom || pClient->format != 32 ||
        pClient->window != static_cast<xcb_window_t>(winId()) ||
        pClient->data.data32[0] != WM_FILE_END)
        return false;
    OnFileEnd();
    return true;
}
