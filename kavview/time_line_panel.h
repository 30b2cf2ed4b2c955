#pragma once

#include "time_line_model.h"

#include <QString>
#include <QWidget>

// The time line of a catalogued folder, a window of its own beside the
// dialog: a row per channel with its recordings as bars over the time in
// view (gaps left dark), their activity as shading (brighter for more
// movement), the place being played as a line, and a ruler of wall-clock
// dates and times. The wheel zooms from a week to a minute around the
// pointer, a drag moves the view, a click asks to play that channel from
// that time.
class CTimeLinePanel : public QWidget {
    Q_OBJECT
public:
    explicit CTimeLinePanel(QWidget* pParent = nullptr);

    // Shows the catalog's channels (the catalog stays the caller's), the
    // last day of its recordings in view; false when it cannot be read.
    bool SetCatalog(KV_CATALOG* pCatalog);
    // Shows llSpan of the time line from llFrom (a minute to a week).
    void ShowTime(int64_t llFrom, int64_t llSpan);
    // The wall-clock time of the picture on screen, or -1 for none.
    void SetPosition(int64_t llTime);
    // The title in the dialog's language.
    void SetCaption(const QString& title) { setWindowTitle(title); }
    const CTimeLineScale& Scale() const { return m_Scale; }
    // The time and channel row at a point of the panel; false outside the rows.
    bool HitTest(const QPoint& point, int* pChannel, int64_t* pTime) const;

signals:
    void PlayAt(QString channel, qint64 llTime);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    int RowTop(int nChannel) const;
    int RowHeight() const;
    void PaintRuler(class QPainter& painter);
    void PaintChannel(class QPainter& painter, int nChannel);

    CTimeLineModel m_Model;
    CTimeLineScale m_Scale;
    int64_t m_llPosition = -1;
    int m_nPressX = -1;
    int m_nLastX = 0;
    bool m_bDragged = false;
};
