#include "video_static.h"

#include "window_withdrawal.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

CVideoStatic::CVideoStatic(QWidget* pParent) : QWidget(pParent) {
    setAttribute(Qt::WA_NativeWindow);
    // The library paints the pictures; the widget only fills what is not yet
    // covered with black.
    setAttribute(Qt::WA_OpaquePaintEvent);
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

void CVideoStatic::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton)
        SwitchFullScreen();
    QWidget::mouseDoubleClickEvent(pEvent);
}

void CVideoStatic::keyPressEvent(QKeyEvent* pEvent) {
    if (m_bFullScreen && pEvent->key() == Qt::Key_Escape) {
        SwitchFullScreen();
        return;
    }
    QWidget::keyPressEvent(pEvent);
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
