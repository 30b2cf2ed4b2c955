#include "grid_view.h"

#include "dialog_support.h"
#include "folder_time_line.h"
#include "full_screen.h"
#include "grid_cell.h"
#include "grid_snapshot.h"
#include "play_slider.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

// The grid's language strings.
constexpr int kLayoutMenu = 67;
constexpr int kSingleView = 68; // then 69 .. 71 for 2x2 .. 4x4
constexpr int kOpenFile = 72;
constexpr int kChannel = 73;
constexpr int kNoRecording = 74;
constexpr int kSoundFromCell = 75;
constexpr int kSnapCell = 76;
constexpr int kSnapGrid = 77;
constexpr int kEmptyCell = 78;
// The played and total time's labels, and the rate's.
constexpr int kTotalLabel = 8;
constexpr int kRateLabel = 9;
constexpr int kPlayedLabel = 10;

constexpr int kTickMs = 500;

} // namespace

CGridView::CGridView(std::function<QString(int)> text, const QString& strStateFile,
                     const QString& strSnapshotFolder, QWidget* pParent)
    : QWidget(pParent), m_Text(std::move(text)), m_State(strStateFile),
      m_strSnapshotFolder(strSnapshotFolder) {
    setObjectName(QStringLiteral("grid"));
    setAttribute(Qt::WA_NativeWindow);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    for (int n = 0; n < kMaxGridCells; ++n) {
        m_Cells[n] = new CGridCell(n, m_Text(kNoRecording), this);
        m_Cells[n]->hide();
        connect(m_Cells[n], &CGridCell::DoubleClicked, this, &CGridView::OnDoubleClick);
        connect(m_Cells[n], &CGridCell::MenuAsked, this, &CGridView::OnCellMenu);
        connect(m_Cells[n], &CGridCell::FileDropped, this, &CGridView::PlayFile);
    }
    if (m_State.SoundCell() >= 0) {
        m_nSoundCell = m_State.SoundCell();
        m_bSoundOn = true;
    }
    m_pFullScreen = new CFullScreen(this);
    connect(m_pFullScreen, &CFullScreen::CameBack, this, &CGridView::CameBack);
    m_Timer.setInterval(kTickMs);
    connect(&m_Timer, &QTimer::timeout, this, &CGridView::OnTick);
    hide();
}

CGridView::~CGridView() {
    for (CGridCell* pCell : m_Cells)
        pCell->Close();
    if (m_hGroup)
        KV_H264_DestroyGroup(m_hGroup);
}

void CGridView::Attach(CPlaySlider* pSlider, QLabel* pTotal, QLabel* pPlayed, QLabel* pRate) {
    m_pSlider = pSlider;
    m_pTotal = pTotal;
    m_pPlayed = pPlayed;
    m_pRate = pRate;
    connect(m_pSlider, &CPlaySlider::ReleasedCapture, this, [this] {
        int64_t llFirst = 0, llLast = 0;
        if (InUse() && Range(&llFirst, &llLast))
            Seek(GroupStampAt(m_pSlider->value(), llFirst, llLast));
    });
    // While the thumb is dragged, the played time shows where it would seek to.
    connect(m_pSlider, &QSlider::sliderMoved, this, [this](int nPosition) {
        int64_t llFirst = 0, llLast = 0;
        if (InUse() && Range(&llFirst, &llLast))
            m_pPlayed->setText(
                FormatWallClock(m_Text(kPlayedLabel), GroupStampAt(nPosition, llFirst, llLast)));
    });
}

void CGridView::SetOwner(QWidget* pOwner) {
    m_pFullScreen->SetOwner(pOwner);
}

bool CGridView::IsFullScreen() const {
    return m_pFullScreen->IsOn();
}

void CGridView::LeaveFullScreen() {
    if (m_pFullScreen->IsOn())
        m_pFullScreen->Switch();
}

void CGridView::SetSide(int nSide, const QString& strFirstFile) {
    nSide = ValidGridSide(nSide);
    m_State.SetSide(nSide);
    m_nSide = nSide;
    m_nZoomed = -1;
    if (nSide == 1) {
        LeaveFullScreen();
        m_Timer.stop();
        for (CGridCell* pCell : m_Cells)
            pCell->Close();
        if (m_hGroup)
            KV_H264_DestroyGroup(m_hGroup);
        m_hGroup = nullptr;
        hide();
        return;
    }
    const bool bNewGroup = m_hGroup == nullptr;
    if (bNewGroup) {
        m_hGroup = KV_H264_CreateGroup();
        m_bPaused = false;
        m_nRate = 0;
    }
    if (!strFirstFile.isEmpty() && m_State.Cell(0).IsEmpty())
        m_State.SetCell(0, {strFirstFile, QString(), QString()});
    for (int n = 0; n < kMaxGridCells; ++n) {
        if (n >= nSide * nSide)
            m_Cells[n]->Close();
        else if (!m_Cells[n]->Handle() && !m_State.Cell(n).IsEmpty())
            Open(n, m_State.Cell(n));
    }
    int64_t llFirst = 0, llLast = 0;
    // A new group starts at the earliest picture of its cells, running.
    if (bNewGroup && Range(&llFirst, &llLast)) {
        KV_H264_GroupSeek(m_hGroup, llFirst);
        KV_H264_GroupPause(m_hGroup, 0);
    }
    if (m_pRate)
        m_pRate->setText(FormatRate(m_Text(kRateLabel), m_nRate));
    PlaceCells();
    show();
    m_Timer.start();
    OnTick();
}

QString CGridView::SavedFolder() const {
    for (int n = 0; n < m_State.Side() * m_State.Side(); ++n)
        if (m_State.Cell(n).IsChannel())
            return m_State.Cell(n).strFolder;
    return QString();
}

void CGridView::OpenChannels() {
    if (!InUse())
        return;
    for (int n = 0; n < m_nSide * m_nSide; ++n)
        if (!m_Cells[n]->Handle() && m_State.Cell(n).IsChannel())
            Open(n, m_State.Cell(n));
    PlaceCells();
}

void CGridView::Open(int nCell, const SGridSource& source) {
    CGridCell* pCell = m_Cells[nCell];
    const bool bFirst = !Range(nullptr, nullptr);
    if (source.IsChannel()) {
        KV_CATALOG_PLACE place;
        if (!m_pFolder || m_pFolder->Folder() != source.strFolder ||
            !m_pFolder->FindTime(source.strChannel, bFirst ? 0 : GroupStamp(), &place))
            return;
        pCell->Play(source, QFile::decodeName(place.szPath), place.llOffset,
                    m_Text(kChannel).arg(source.strChannel), m_hGroup);
    } else {
        pCell->Play(source, source.strFile, 0, QFileInfo(source.strFile).fileName(), m_hGroup);
    }
    if (!pCell->Handle())
        return;
    if (bFirst && !m_bPaused)
        KV_H264_GroupPause(m_hGroup, 0);
    if (m_bSoundOn && nCell == m_nSoundCell)
        pCell->SetSound(true);
}

void CGridView::PlayFile(int nCell, const QString& strFile) {
    if (!InUse() || nCell < 0 || nCell >= m_nSide * m_nSide)
        return;
    const SGridSource source{QFileInfo(strFile).absoluteFilePath(), QString(), QString()};
    m_State.SetCell(nCell, source);
    Open(nCell, source);
    PlaceCells();
}

void CGridView::PlaceCells() {
    for (int n = 0; n < kMaxGridCells; ++n) {
        const bool bShown = n < m_nSide * m_nSide && (m_nZoomed < 0 || m_nZoomed == n);
        if (bShown)
            m_Cells[n]->setGeometry(m_nZoomed == n ? rect() : GridCellRect(size(), m_nSide, n));
        m_Cells[n]->setVisible(bShown);
    }
}

void CGridView::resizeEvent(QResizeEvent* pEvent) {
    QWidget::resizeEvent(pEvent);
    PlaceCells();
}

bool CGridView::Range(int64_t* pllFirst, int64_t* pllLast) const {
    int64_t llFirst = 0, llLast = 0;
    if (!m_hGroup || !KV_H264_GroupGetRange(m_hGroup, &llFirst, &llLast))
        return false;
    if (pllFirst)
        *pllFirst = llFirst;
    if (pllLast)
        *pllLast = llLast;
    return true;
}

int64_t CGridView::GroupStamp() const {
    int64_t llStamp = 0;
    if (m_hGroup)
        KV_H264_GroupGetStamp(m_hGroup, &llStamp);
    return llStamp;
}

void CGridView::OnTick() {
    for (int n = 0; n < m_nSide * m_nSide; ++n)
        m_Cells[n]->Refresh(m_pFolder);
    int64_t llFirst = 0, llLast = 0;
    if (!m_pSlider || !Range(&llFirst, &llLast)) {
        if (m_pPlayed)
            m_pPlayed->setText(m_Text(kPlayedLabel));
        return;
    }
    m_pTotal->setText(FormatClock(m_Text(kTotalLabel), uint32_t((llLast - llFirst) / 1000000)));
    // The thumb, and the time it shows, stay where the user holds it.
    if (m_pSlider->LButtonDown())
        return;
    const int64_t llStamp = GroupStamp();
    m_pPlayed->setText(FormatWallClock(m_Text(kPlayedLabel), llStamp));
    m_pSlider->setValue(GroupThumb(llStamp, llFirst, llLast));
}

void CGridView::Seek(int64_t llStamp) {
    if (!m_hGroup)
        return;
    KV_H264_GroupSeek(m_hGroup, llStamp);
    // A channel's footage at that time may lie in another of its recordings.
    for (int n = 0; n < m_nSide * m_nSide; ++n) {
        CGridCell* pCell = m_Cells[n];
        const SGridSource source = pCell->Source();
        KV_CATALOG_PLACE place;
        if (!pCell->Handle() || !source.IsChannel() || !m_pFolder ||
            !m_pFolder->FindTime(source.strChannel, llStamp, &place) ||
            QFile::decodeName(place.szPath) == pCell->Path())
            continue;
        pCell->Play(source, QFile::decodeName(place.szPath), place.llOffset,
                    m_Text(kChannel).arg(source.strChannel), m_hGroup);
    }
    OnTick();
}

void CGridView::SeekBy(int nSeconds) {
    int64_t llFirst = 0, llLast = 0;
    if (Range(&llFirst, &llLast))
        Seek(GroupStampBy(GroupStamp(), nSeconds, llFirst, llLast));
}

void CGridView::SetRate(int nRate) {
    m_nRate = std::clamp(nRate, -4, 4);
    KV_H264_GroupSetRate(m_hGroup, m_nRate);
    m_pRate->setText(FormatRate(m_Text(kRateLabel), m_nRate));
}

bool CGridView::OnKey(KeyAction action) {
    if (!InUse())
        return false;
    int64_t llFirst = 0, llLast = 0;
    switch (action) {
    case KeyAction::PauseResume:
        m_bPaused = !m_bPaused;
        KV_H264_GroupPause(m_hGroup, m_bPaused);
        return true;
    case KeyAction::StepBack:
    case KeyAction::StepForward:
        KV_H264_GroupStep(m_hGroup, action == KeyAction::StepBack);
        m_bPaused = true;
        OnTick();
        return true;
    case KeyAction::Back10s:
    case KeyAction::Forward10s:
    case KeyAction::Back1Min:
    case KeyAction::Forward1Min:
        SeekBy(SeekSeconds(action));
        return true;
    case KeyAction::ToStart:
    case KeyAction::ToEnd:
        if (Range(&llFirst, &llLast))
            Seek(action == KeyAction::ToStart ? llFirst : llLast);
        return true;
    case KeyAction::Slower:
        SetRate(m_nRate - 1);
        return true;
    case KeyAction::Faster:
        SetRate(m_nRate + 1);
        return true;
    case KeyAction::Sound:
        ChooseSound(m_nSoundCell);
        return true;
    case KeyAction::FullScreen:
        m_pFullScreen->Switch();
        return true;
    case KeyAction::LeaveFullScreen:
        LeaveFullScreen();
        return true;
    default:
        return false;
    }
}

// The chosen cell's sound on, or off when it is on already; every other
// cell's off.
void CGridView::ChooseSound(int nCell) {
    const bool bOn = !(m_bSoundOn && nCell == m_nSoundCell);
    for (CGridCell* pCell : m_Cells)
        pCell->SetSound(false);
    m_nSoundCell = nCell;
    m_bSoundOn = bOn && m_Cells[nCell]->SetSound(true);
    m_State.SetSoundCell(m_bSoundOn ? nCell : -1);
}

void CGridView::OnDoubleClick(int nCell) {
    m_nZoomed = m_nZoomed == nCell ? -1 : nCell;
    PlaceCells();
}

void CGridView::AddLayoutMenu(QMenu* pMenu) {
    QMenu* pLayout = pMenu->addMenu(m_Text(kLayoutMenu));
    pLayout->setObjectName(QStringLiteral("IDM_LAYOUT"));
    for (int nSide = 1; nSide <= kMaxGridSide; ++nSide) {
        QAction* pItem = pLayout->addAction(m_Text(kSingleView + nSide - 1));
        pItem->setCheckable(true);
        pItem->setChecked(nSide == m_nSide);
        connect(pItem, &QAction::triggered, this, [this, nSide] { emit SideAsked(nSide); });
    }
}

void CGridView::OnCellMenu(int nCell, const QPoint& globalPos) {
    CGridCell* pCell = m_Cells[nCell];
    QMenu menu(this);
    connect(menu.addAction(m_Text(kOpenFile)), &QAction::triggered, this,
            [this, nCell] { emit FileAsked(nCell); });
    if (m_pFolder)
        for (const QString& strChannel : m_pFolder->Channels())
            connect(menu.addAction(m_Text(kChannel).arg(strChannel)), &QAction::triggered, this,
                    [this, nCell, strChannel] {
                        const SGridSource source{QString(), m_pFolder->Folder(), strChannel};
                        m_State.SetCell(nCell, source);
                        Open(nCell, source);
                    });
    menu.addSeparator();
    QAction* pSound = menu.addAction(m_Text(kSoundFromCell));
    pSound->setCheckable(true);
    pSound->setChecked(pCell->Sound());
    pSound->setEnabled(pCell->Handle() != nullptr);
    connect(pSound, &QAction::triggered, this, [this, nCell] { ChooseSound(nCell); });
    QAction* pSnapCell = menu.addAction(m_Text(kSnapCell));
    pSnapCell->setEnabled(pCell->Handle() != nullptr);
    connect(pSnapCell, &QAction::triggered, this,
            [this, pCell] { emit CellSnapshotAsked(pCell->Handle()); });
    connect(menu.addAction(m_Text(kSnapGrid)), &QAction::triggered, this, &CGridView::SnapGrid);
    QAction* pEmpty = menu.addAction(m_Text(kEmptyCell));
    pEmpty->setEnabled(pCell->Handle() != nullptr);
    connect(pEmpty, &QAction::triggered, this, [this, nCell] {
        m_Cells[nCell]->Close();
        m_State.SetCell(nCell, SGridSource());
    });
    menu.addSeparator();
    AddLayoutMenu(&menu);
    menu.exec(globalPos);
}

// Each cell's picture is saved by the library while the group stands still,
// so that all show the same group time. The pictures are read back from a
// folder of our own and composed into one (ComposeGrid); cells that show
// nothing stay black.
void CGridView::SnapGrid() {
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/kavview-grid-XXXXXX"));
    std::vector<QImage> pictures(static_cast<size_t>(m_nSide * m_nSide));
    const bool bWasPaused = m_bPaused;
    m_bPaused = true;
    KV_H264_GroupPause(m_hGroup, 1);
    for (int n = 0; n < m_nSide * m_nSide && work.isValid(); ++n) {
        const CGridCell* pCell = m_Cells[n];
        const QString strFolder = work.path() + QStringLiteral("/%1/").arg(n);
        bool bSaved = false;
        if (pCell->Handle() && !pCell->ShowsNoRecording())
            bSaved =
                KV_H264_CaptureImage(pCell->Handle(), QFile::encodeName(strFolder).constData());
        if (!bSaved)
            continue;
        QDirIterator files(strFolder, {QStringLiteral("*.bmp")}, QDir::Files,
                           QDirIterator::Subdirectories);
        if (files.hasNext())
            pictures[n] = QImage(files.next());
    }
    m_bPaused = bWasPaused;
    KV_H264_GroupPause(m_hGroup, m_bPaused);
    const QImage composed = ComposeGrid(pictures, m_nSide);
    const QString strFile = GridSnapshotFile(m_strSnapshotFolder);
    if (composed.isNull() || !QDir().mkpath(QFileInfo(strFile).absolutePath()) ||
        !composed.save(strFile, "BMP")) {
        emit GridSnapshotFailed();
        return;
    }
    emit GridSnapshotSaved(strFile);
}
