#pragma once

#include "wheel_notches.h"

#include <QSlider>

// The position slider. ReleasedCapture is emitted when the left button is let
// go after a press on the slider: at the end of a drag of the thumb and of a
// click on the track. A click on the track puts the thumb at the point
// clicked, and the press goes on as a drag of the thumb from there.
class CPlaySlider : public QSlider {
    Q_OBJECT
public:
    explicit CPlaySlider(QWidget* pParent);

    // Whether the left button is held on the slider.
    bool LButtonDown() const { return m_bLButtonDown; }
    // The position that a point of the slider stands for.
    int ValueAt(const QPoint& point) const;

signals:
    void ReleasedCapture();
    // The mouse wheel turned over the slider, in notches (positive away
    // from the user); the thumb itself stays for the seek to move it.
    void Wheel(int nNotches);
    // The pointer moved over the slider, held or not: the position under it
    // (the thumb's while dragging) and where it is on the screen.
    void Hovered(int nPosition, const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;

private:
    bool m_bLButtonDown = false;
    CWheelNotches m_Wheel;
};
