#pragma once

#include "wheel_notches.h"

#include <QRect>
#include <QSize>
#include <QWidget>

// The video area: a black native window with, inside it, the native window
// the library draws into. The inner window has the picture's shape,
// letterboxed in the area, or fills the area when asked to. A double-click
// switches the area between its place in the dialog and the whole screen;
// both window ids stay the same either way.
class CFullScreen;

class CVideoStatic : public QWidget {
    Q_OBJECT
public:
    explicit CVideoStatic(QWidget* pParent);

    // The dialog the area returns to from full screen.
    void SetOwner(QWidget* pOwner);
    void SwitchFullScreen();
    bool IsFullScreen() const;

    // The window to hand to the library.
    WId PictureWindow() const;
    // The inner window's place in the area.
    QRect PictureRect() const;
    // The shown size of the pictures (see ShownPictureSize); empty: unknown,
    // the inner window fills the area.
    void SetPictureSize(const QSize& picture);
    // Whether the picture keeps its shape (the default) or fills the area.
    void SetKeepShape(bool bKeep);
    bool KeepShape() const { return m_bKeepShape; }

signals:
    // Back in the dialog from full screen, at the place it had there (the
    // dialog may have been resized meanwhile).
    void CameBack();
    // The mouse wheel turned over the area, in notches (positive away from
    // the user).
    void Wheel(int nNotches);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;

private:
    void PlacePicture();

    CFullScreen* m_pFullScreen = nullptr;
    bool m_bKeepShape = true;
    QWidget* m_pPicture = nullptr;
    QSize m_Picture;
    CWheelNotches m_Wheel;
};
