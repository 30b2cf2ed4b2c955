#pragma once

#include <QRect>
#include <QWidget>

// The video area: a native window of its own whose id the library draws
// into. A double-click switches it between its place in the dialog and the
// whole screen; its window id stays the same either way.
class CVideoStatic : public QWidget {
    Q_OBJECT
public:
    explicit CVideoStatic(QWidget* pParent);

    // The dialog the area returns to from full screen.
    void SetOwner(QWidget* pOwner) { m_pOwner = pOwner; }
    void SwitchFullScreen();
    bool IsFullScreen() const { return m_bFullScreen; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    bool m_bFullScreen = false;
    QWidget* m_pOwner = nullptr;
    QRect m_rcInOwner;
};
