#include "grid_cell.h"

#include "dialog_support.h"
#include "letterbox.h"
#include "picture_window.h"
#include "recording_start.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>

namespace {

// The strip's colours, and those of "No recording": no picture of a
// recording has that flat grey.
constexpr QRgb kCaptionBack = 0x000000;
constexpr QRgb kCaptionText = 0xe0e0e0;
constexpr QRgb kNoRecordingBack = 0x303030;
constexpr QRgb kNoRecordingText = 0xa0a0a0;

// A native label: it stacks with the picture window, which is native too.
QLabel* NativeLabel(QWidget* pParent, QRgb back, QRgb text, Qt::Alignment alignment) {
    auto* pLabel = new QLabel(pParent);
    pLabel->setAttribute(Qt::WA_NativeWindow);
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setAlignment(alignment);
    pLabel->setAutoFillBackground(true);
    QPalette palette = pLabel->palette();
    palette.setColor(QPalette::Window, QColor(back));
    palette.setColor(QPalette::WindowText, QColor(text));
    pLabel->setPalette(palette);
    // Clicks and drops go to the cell.
    pLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    return pLabel;
}

} // namespace

CGridCell::CGridCell(int nIndex, const QString& strNoRecording, QWidget* pParent)
    : QWidget(pParent), m_nIndex(nIndex) {
    setAttribute(Qt::WA_NativeWindow);
    setObjectName(QStringLiteral("cell%1").arg(nIndex));
    setAcceptDrops(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    m_pCaption = NativeLabel(this, kCaptionBack, kCaptionText, Qt::AlignLeft | Qt::AlignVCenter);
    m_pPicture = new CPictureWindow(this);
    m_pNoRecording =
        NativeLabel(this, kNoRecordingBack, kNoRecordingText, Qt::AlignHCenter | Qt::AlignVCenter);
    m_pNoRecording->setText(strNoRecording);
    m_pNoRecording->hide();
    PlacePicture();
}

CGridCell::~CGridCell() {
    Close();
}

bool CGridCell::Play(const SGridSource& source, const QString& strPath, int64_t llOffset,
                     const QString& strName, KV_GROUP hGroup) {
    const bool bSound = m_bSound;
    // A recording that cannot be played (deleted since it was kept, say)
    // leaves the cell empty, naming nothing.
    Close();
    m_hPlay = KV_H264_OpenFile(QFile::encodeName(strPath).constData());
    if (!m_hPlay)
        return false;
    // Placed before it joins: in the group only the group moves it.
    if (llOffset > 0)
        KV_H264_SetPlayOffset(m_hPlay, llOffset);
    if (!KV_H264_Play(m_hPlay, m_pPicture->winId())) {
        KV_H264_CloseFile(m_hPlay);
        m_hPlay = nullptr;
        return false;
    }
    m_Source = source;
    m_strName = strName;
    m_strPath = strPath;
    m_bQueueNext = m_Source.IsChannel();
    KV_H264_JoinGroup(hGroup, m_hPlay);
    const SRecordingStart start = ReadRecordingStart(strPath);
    m_Picture = ShownPictureSize(start.picture.width(), start.picture.height());
    PlacePicture();
    if (bSound)
        SetSound(true);
    Refresh(nullptr);
    return true;
}

void CGridCell::Close() {
    m_PlayOn = CPlayOn();
    m_bQueueNext = false;
    if (m_hPlay) {
        KV_H264_Stop(m_hPlay);
        KV_H264_CloseFile(m_hPlay);
        m_hPlay = nullptr;
    }
    m_bSound = false;
    m_Source = SGridSource();
    m_strPath.clear();
    m_strName.clear();
    m_Picture = QSize();
    m_pNoRecording->hide();
    ShowCaption(-1);
    PlacePicture();
    // The last picture drawn goes with the recording.
    m_pPicture->update();
}

void CGridCell::Refresh(const CFolderTimeLine* pFolder) {
    if (!m_hPlay)
        return;
    if (m_PlayOn.WentOn(m_hPlay)) {
        m_strPath = m_PlayOn.Next();
        const SRecordingStart start = ReadRecordingStart(m_strPath);
        m_Picture = ShownPictureSize(start.picture.width(), start.picture.height());
        PlacePicture();
        m_bQueueNext = true;
    }
    if (m_bQueueNext && pFolder) {
        m_PlayOn.Queue(m_hPlay, pFolder, m_strPath);
        m_bQueueNext = false;
    }
    const int nState = KV_H264_GetGroupState(m_hPlay);
    const bool bNothing = nState == KV_GROUP_WAITING || nState == KV_GROUP_GAP;
    if (bNothing != m_pNoRecording->isVisible()) {
        m_pNoRecording->setVisible(bNothing);
        if (bNothing)
            m_pNoRecording->raise();
    }
    int64_t llStamp = -1;
    ShowCaption(KV_H264_GetPlayedStamp(m_hPlay, &llStamp) && !bNothing ? llStamp : -1);
}

bool CGridCell::SetSound(bool bOn) {
    if (!m_hPlay || bOn == m_bSound)
        return m_hPlay != nullptr;
    if (!(bOn ? KV_H264_OpenSound(m_hPlay) : KV_H264_CloseSound(m_hPlay)))
        return false;
    m_bSound = bOn;
    return true;
}

bool CGridCell::ShowsNoRecording() const {
    return m_pNoRecording->isVisible();
}

// The name, and the time of the picture when there is one.
void CGridCell::ShowCaption(int64_t llStamp) {
    m_pCaption->setText(llStamp < 0 ? m_strName : FormatWallClock(m_strName, llStamp));
}

void CGridCell::PlacePicture() {
    const int nStrip = fontMetrics().height() + 4;
    m_pCaption->setGeometry(0, 0, width(), nStrip);
    const QRect rcArea(0, nStrip, width(), std::max(0, height() - nStrip));
    m_pNoRecording->setGeometry(rcArea);
    m_pPicture->setGeometry(LetterboxRect(rcArea.size(), m_Picture).translated(rcArea.topLeft()));
}

void CGridCell::resizeEvent(QResizeEvent* pEvent) {
    QWidget::resizeEvent(pEvent);
    PlacePicture();
}

void CGridCell::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton)
        emit DoubleClicked(m_nIndex);
    pEvent->accept();
}

void CGridCell::contextMenuEvent(QContextMenuEvent* pEvent) {
    emit MenuAsked(m_nIndex, pEvent->globalPos());
    pEvent->accept();
}

void CGridCell::dragEnterEvent(QDragEnterEvent* pEvent) {
    if (!DraggedFile(pEvent->mimeData()).isEmpty())
        pEvent->acceptProposedAction();
}

void CGridCell::dropEvent(QDropEvent* pEvent) {
    const QString strFile = DraggedFile(pEvent->mimeData());
    if (strFile.isEmpty())
        return;
    pEvent->acceptProposedAction();
    emit FileDropped(m_nIndex, strFile);
}
