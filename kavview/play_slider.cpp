#include "play_slider.h"

#include <QMouseEvent>
#include <QWheelEvent>

CPlaySlider::CPlaySlider(QWidget* pParent) : QSlider(Qt::Horizontal, pParent) {
    setTickPosition(QSlider::NoTicks);
}

void CPlaySlider::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton)
        m_bLButtonDown = true;
    QSlider::mousePressEvent(pEvent);
}

void CPlaySlider::mouseReleaseEvent(QMouseEvent* pEvent) {
    QSlider::mouseReleaseEvent(pEvent);
    if (pEvent->button() == Qt::LeftButton && m_bLButtonDown) {
        m_bLButtonDown = false;
        emit ReleasedCapture();
    }
}

void CPlaySlider::wheelEvent(QWheelEvent* pEvent) {
    const int nNotches = m_Wheel.Take(pEvent->angleDelta().y());
    if (nNotches != 0)
        emit Wheel(nNotches);
    pEvent->accept();
}
