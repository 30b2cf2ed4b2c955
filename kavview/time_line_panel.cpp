#include "time_line_panel.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kNameWidth = 56; // the channels' names at the left
constexpr int kRulerHeight = 22;
constexpr int kMinRowHeight = 18;
constexpr int kMaxRowHeight = 40;
constexpr int kDragSlop = 4; // pixels a click may move and stay a click
constexpr int64_t kSecond = 1000000;
// Activity at or above this is drawn at full brightness.
constexpr float kFullScale = 4.0f;

// The ruler's step: the first at which ticks stand at least 70 pixels apart.
int64_t TickStep(const CTimeLineScale& scale) {
    static const int64_t kSteps[] = {kSecond * 10,       kSecond * 30,       kSecond * 60,
                                     kSecond * 300,      kSecond * 900,      kSecond * 3600,
                                     kSecond * 3 * 3600, kSecond * 6 * 3600, kSecond * 24 * 3600};
    for (const int64_t llStep : kSteps)
        if (scale.XOf(scale.From() + llStep) >= 70)
            return llStep;
    return kSteps[std::size(kSteps) - 1];
}

QDateTime LocalTime(int64_t llTime) {
    return QDateTime::fromMSecsSinceEpoch(llTime / 1000);
}

} // namespace

CTimeLinePanel::CTimeLinePanel(QWidget* pParent) : QWidget(pParent, Qt::Window) {
    setObjectName("TimeLine");
    setMinimumSize(360, 120);
    resize(900, 260);
}

bool CTimeLinePanel::SetCatalog(KV_CATALOG* pCatalog) {
    if (!m_Model.Load(pCatalog))
        return false;
    const STimeSpan extent = m_Model.Extent();
    // The last day of the recordings, from its local midnight.
    const QDateTime last = LocalTime(extent.llTo);
    const QDateTime midnight(last.date(), QTime(0, 0));
    m_Scale.SetView(midnight.toMSecsSinceEpoch() * 1000, 24 * 3600 * kSecond,
                    std::max(1, width() - kNameWidth));
    update();
    return true;
}

void CTimeLinePanel::ShowTime(int64_t llFrom, int64_t llSpan) {
    m_Scale.SetView(llFrom, llSpan, std::max(1, width() - kNameWidth));
    update();
}

void CTimeLinePanel::SetPosition(int64_t llTime) {
    if (llTime == m_llPosition)
        return;
    m_llPosition = llTime;
    update();
}

int CTimeLinePanel::RowHeight() const {
    const int nChannels = std::max<int>(1, int(m_Model.Channels().size()));
    return std::clamp((height() - kRulerHeight) / nChannels, kMinRowHeight, kMaxRowHeight);
}

int CTimeLinePanel::RowTop(int nChannel) const {
    return kRulerHeight + nChannel * RowHeight();
}

bool CTimeLinePanel::HitTest(const QPoint& point, int* pChannel, int64_t* pTime) const {
    if (point.x() < kNameWidth || point.y() < kRulerHeight)
        return false;
    const int nChannel = (point.y() - kRulerHeight) / RowHeight();
    if (nChannel >= int(m_Model.Channels().size()))
        return false;
    *pChannel = nChannel;
    *pTime = m_Scale.TimeAt(point.x() - kNameWidth);
    return true;
}

void CTimeLinePanel::resizeEvent(QResizeEvent*) {
    m_Scale.SetView(m_Scale.From(), m_Scale.Span(), std::max(1, width() - kNameWidth));
}

void CTimeLinePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 24, 24));
    PaintRuler(painter);
    for (int i = 0; i < int(m_Model.Channels().size()); ++i)
        PaintChannel(painter, i);
    if (m_llPosition >= 0) {
        const double x = kNameWidth + m_Scale.XOf(m_llPosition);
        if (x >= kNameWidth && x < width()) {
            painter.setPen(QPen(QColor(255, 64, 64), 2));
            painter.drawLine(QPointF(x, 0), QPointF(x, height()));
        }
    }
}

void CTimeLinePanel::PaintRuler(QPainter& painter) {
    painter.setPen(QColor(200, 200, 200));
    const int64_t llStep = TickStep(m_Scale);
    // Ticks on whole steps of local time (days from local midnight).
    const int64_t llOffset = int64_t(LocalTime(m_Scale.From()).offsetFromUtc()) * kSecond;
    int64_t llTick = m_Scale.From() + llOffset;
    llTick = llTick - ((llTick % llStep) + llStep) % llStep - llOffset;
    const QString format = llStep >= 24 * 3600 * kSecond ? "yyyy-MM-dd"
                           : llStep >= 60 * kSecond      ? "MM-dd HH:mm"
                                                         : "HH:mm:ss";
    for (; llTick <= m_Scale.From() + m_Scale.Span(); llTick += llStep) {
        const double x = kNameWidth + m_Scale.XOf(llTick);
        if (x < kNameWidth)
            continue;
        painter.drawLine(QPointF(x, kRulerHeight - 6), QPointF(x, kRulerHeight));
        painter.drawText(QPointF(x + 3, kRulerHeight - 8), LocalTime(llTick).toString(format));
    }
}

void CTimeLinePanel::PaintChannel(QPainter& painter, int nChannel) {
    const STimeLineChannel& channel = m_Model.Channels()[size_t(nChannel)];
    const int nTop = RowTop(nChannel);
    const int nHeight = RowHeight() - 2;
    painter.setPen(QColor(220, 220, 220));
    painter.drawText(QRect(4, nTop, kNameWidth - 8, nHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::fromStdString(channel.name));
    const int64_t llViewEnd = m_Scale.From() + m_Scale.Span();
    // The recordings as bars, dark blue; the gaps stay the background.
    for (const STimeSpan& r : channel.recordings) {
        if (r.llTo < m_Scale.From() || r.llFrom > llViewEnd)
            continue;
        const double x0 = std::max(0.0, m_Scale.XOf(r.llFrom));
        const double x1 = std::min(double(m_Scale.Width()), m_Scale.XOf(r.llTo));
        painter.fillRect(QRectF(kNameWidth + x0, nTop, std::max(1.0, x1 - x0), nHeight),
                         QColor(40, 70, 120));
    }
    // Activity over the bars: the busier, the brighter.
    const STimeLineActivity& activity = m_Model.Activity(size_t(nChannel), m_Scale);
    for (size_t i = 0; i < activity.figures.size(); ++i) {
        const float f = activity.figures[i];
        if (f <= 1.0f)
            continue;
        const int64_t llAt = activity.llFrom + int64_t(i) * activity.llStep;
        const double x0 = std::max(0.0, m_Scale.XOf(llAt));
        const double x1 = std::min(double(m_Scale.Width()), m_Scale.XOf(llAt + activity.llStep));
        if (x1 <= x0)
            continue;
        const int level = int(std::min(1.0f, (f - 1.0f) / (kFullScale - 1.0f)) * 200.0f);
        painter.fillRect(QRectF(kNameWidth + x0, nTop, std::max(1.0, x1 - x0), nHeight),
                         QColor(40 + level, 70 + level * 3 / 4, 120 - level / 3));
    }
}

void CTimeLinePanel::wheelEvent(QWheelEvent* pEvent) {
    const int nX = int(pEvent->position().x()) - kNameWidth;
    if (nX < 0 || pEvent->angleDelta().y() == 0)
        return;
    m_Scale.Zoom(std::pow(0.8, pEvent->angleDelta().y() / 120.0), nX);
    update();
    pEvent->accept();
}

void CTimeLinePanel::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() != Qt::LeftButton)
        return;
    m_nPressX = m_nLastX = int(pEvent->position().x());
    m_bDragged = false;
}

void CTimeLinePanel::mouseMoveEvent(QMouseEvent* pEvent) {
    if (m_nPressX < 0)
        return;
    const int nX = int(pEvent->position().x());
    if (std::abs(nX - m_nPressX) > kDragSlop)
        m_bDragged = true;
    if (m_bDragged) {
        m_Scale.Pan(m_nLastX - nX);
        m_nLastX = nX;
        update();
    }
}

void CTimeLinePanel::mouseReleaseEvent(QMouseEvent* pEvent) {
    if (pEvent->button() != Qt::LeftButton || m_nPressX < 0)
        return;
    m_nPressX = -1;
    int nChannel = 0;
    int64_t llTime = 0;
    if (!m_bDragged && HitTest(pEvent->position().toPoint(), &nChannel, &llTime))
        emit PlayAt(QString::fromStdString(m_Model.Channels()[size_t(nChannel)].name), llTime);
}
