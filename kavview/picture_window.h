#pragma once

#include <QWidget>

// The native window the library draws pictures into: black where it has
// not drawn yet.
class CPictureWindow : public QWidget {
public:
    explicit CPictureWindow(QWidget* pParent);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
};
