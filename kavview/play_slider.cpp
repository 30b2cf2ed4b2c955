#include "play_slider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <algorithm>

CPlaySlider::CPlaySlider(QWidget* pParent) : QSlider(Qt::Horizontal, pParent) {
    setTickPosition(QSlider::NoTicks);
    // The time under the pointer is shown while it hovers.
    setMouseTracking(true);
}

int CPlaySlider::ValueAt(const QPoint& point) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre travels from half a handle in to half a handle
    // before the groove's end.
    const int nSpan = groove.width() - handle.width();
    const int nAt = point.x() - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(nAt, 0, nSpan),
                                           std::max(nSpan, 1));
}

void CPlaySlider::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton) {
        m_bLButtonDown = true;
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        // Off the thumb: the thumb comes to the point first, so that the
        // press takes hold of it there.
        if (!handle.contains(pEvent->position().toPoint()))
            setValue(ValueAt(pEvent->position().toPoint()));
    }
    QSlider::mousePressEvent(pEvent);
}

void CPlaySlider::mouseMoveEvent(QMouseEvent* pEvent) {
    QSlider::mouseMoveEvent(pEvent);
    emit Hovered(isSliderDown() ? value() : ValueAt(pEvent->position().toPoint()),
                 pEvent->globalPosition().toPoint());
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
