#include "video_static.h"

#include "full_screen.h"
#include "letterbox.h"
#include "picture_window.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

CVideoStatic::CVideoStatic(QWidget* pParent) : QWidget(pParent) {
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Clicked, the area takes the keys, so that no button keeps them.
    setFocusPolicy(Qt::ClickFocus);
    m_pPicture = new CPictureWindow(this);
    m_pPicture->setObjectName(QStringLiteral("picture"));
    m_pFullScreen = new CFullScreen(this);
    connect(m_pFullScreen, &CFullScreen::CameBack, this, &CVideoStatic::CameBack);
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

void CVideoStatic::SetOwner(QWidget* pOwner) {
    m_pFullScreen->SetOwner(pOwner);
}

void CVideoStatic::SwitchFullScreen() {
    m_pFullScreen->Switch();
}

bool CVideoStatic::IsFullScreen() const {
    return m_pFullScreen->IsOn();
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
