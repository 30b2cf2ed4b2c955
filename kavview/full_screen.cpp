#include "full_screen.h"

#include "window_withdrawal.h"

#include <QCloseEvent>
#include <QScreen>
#include <QWidget>

CFullScreen::CFullScreen(QWidget* pWidget) : QObject(pWidget), m_pWidget(pWidget) {
    m_pWidget->installEventFilter(this);
}

void CFullScreen::Switch() {
    if (m_bOn) {
        // Withdrawn first, and only then taken back into the owner.
        m_pWidget->hide();
        m_pWidget->setWindowState(Qt::WindowNoState);
        WaitUntilWithdrawn(m_pWidget->winId());
        m_pWidget->setParent(m_pOwner);
        m_pWidget->setGeometry(m_rcInOwner);
        m_pWidget->show();
        m_bOn = false;
        emit CameBack();
        if (m_pOwner) {
            m_pOwner->activateWindow();
            m_pWidget->setFocus();
        }
        return;
    }
    m_rcInOwner = m_pWidget->geometry();
    QScreen* pScreen = m_pWidget->screen();
    m_pWidget->setParent(nullptr, Qt::Window);
    m_pWidget->setWindowTitle(m_pOwner ? m_pOwner->windowTitle() : QString());
    if (pScreen)
        m_pWidget->setGeometry(pScreen->geometry());
    m_pWidget->showFullScreen();
    // Keys reach the full-screen window, so that Esc brings it back.
    m_pWidget->activateWindow();
    m_pWidget->setFocus();
    m_bOn = true;
}

bool CFullScreen::eventFilter(QObject* pObject, QEvent* pEvent) {
    if (pObject != m_pWidget || pEvent->type() != QEvent::Close || !m_bOn)
        return false;
    Switch();
    pEvent->ignore();
    return true;
}
