#include "picture_window.h"

#include <QPaintEvent>
#include <QPainter>

CPictureWindow::CPictureWindow(QWidget* pParent) : QWidget(pParent) {
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPictureWindow::paintEvent(QPaintEvent* pEvent) {
    QPainter painter(this);
    painter.fillRect(pEvent->rect(), Qt::black);
}
