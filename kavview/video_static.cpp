#include "video_static.h"

#include "letterbox.h"
#include "picture_window.h"
#include "window_withdrawal.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

CVideoStatic::CVideoStatic(QWidget* pParent) : QWidget(pParent) {
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Clicked, the area takes the keys, so that no button keeps them.
    setFocusPolicy(Qt::ClickFocus);
    m_pPicture = new CPictureWindow(this);
    m_pPicture->setObjectName(QStringLiteral("picture"));
    PlacePicture();
}

WId CVideoStatic::PictureWindow() const {
    return m_pPicture->winId();
}

QRect CVideoStatic::PictureRect() const {
    return m_pPicture->geometry();
}

void CVideoStatic::SetPictureSize(const QSize& picture) {
    m_Picture = picture;
    PlacePicture();
}

void CVideoStatic::SetKeepShape(bool bKeep) {
    m_bKeepShape = bKeep;
    PlacePicture();
}

void CVideoStatic::PlacePicture() {
    m_pPicture->setGeometry(LetterboxRect(size(), m_bKeepShape ? m_Picture : QSize()));
}

void CVideoStatic::SwitchFullScreen() {
    if (m_bFullScreen) {
        // Withdrawn first, and only then taken back into the dialog.
        hide();
        setWindowState(Qt::WindowNoState);
        WaitUntilWithdrawn(winId());
        setParent(m_pOwner);
        setGeometry(m_rcInOwner);
        show();
        m_bFullScreen = false;
        emit CameBack();
        if (m_pOwner) {
            m_pOwner->activateWindow();
            setFocus();
        }
        return;
    }
    m_rcInOwner = geometry();
    QScreen* pScreen = screen();
    setParent(nullptr, Qt::Window);
    setWindowTitle(m_pOwner ? m_pOwner->windowTitle() : QString());
    if (pScreen)
        setGeometry(pScreen->geometry());
    showFullScreen();
    // Keys reach the full-screen window, so that Esc brings it back.
    activateWindow();
    setFocus();
    m_bFullScreen = true;
}

void CVideoStatic::paintEvent(QPaintEvent* pEvent) {
    QPainter painter(this);
    painter.fillRect(pEvent->rect(), Qt::black);
}

void CVideoStatic::resizeEvent(QResizeEvent* pEvent) {
    QWidget::resizeEvent(pEvent);
    PlacePicture();
}

void CVideoStatic::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton)
        SwitchFullScreen();
    QWidget::mouseDoubleClickEvent(pEvent);
}

void CVideoStatic::wheelEvent(QWheelEvent* pEvent) {
    const int nNotches = m_Wheel.Take(pEvent->angleDelta().y());
    if (nNotches != 0)
        emit Wheel(nNotches);
    pEvent->accept();
}

// Closing the full-screen window brings the area back into the dialog
// rather than losing it.
void CVideoStatic::closeEvent(QCloseEvent* pEvent) {
    if (m_bFullScreen) {
        SwitchFullScreen();
        pEvent->ignore();
        return;
    }
    QWidget::closeEvent(pEvent);
}
