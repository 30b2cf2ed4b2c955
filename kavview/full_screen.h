#pragma once

#include <QObject>
#include <QRect>

class QWidget;

// Moves a native widget between its place in its owner and the whole
// screen, as a window of its own, and back. The window ids of the widget
// and of its children stay the same either way, so that the library goes
// on drawing into them. The window manager's close of the full-screen
// window brings it back rather than losing it.
class CFullScreen : public QObject {
    Q_OBJECT
public:
    // Owned by pWidget.
    explicit CFullScreen(QWidget* pWidget);

    // The widget it returns to; none: it returns as a window of its own.
    void SetOwner(QWidget* pOwner) { m_pOwner = pOwner; }
    void Switch();
    bool IsOn() const { return m_bOn; }

signals:
    // Back in the owner, at the place it had there (the owner may have been
    // resized meanwhile).
    void CameBack();

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    QWidget* m_pWidget;
    QWidget* m_pOwner = nullptr;
    QRect m_rcInOwner;
    bool m_bOn = false;
};
