#include "zoom.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Every power of two is a step, with one step between neighbours.
constexpr qreal zoomSteps[]
    = {1.0 / 32, 1.0 / 24, 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1,
       1.5,      2,        3,        4,        6,       8,       12,      16,      24,      32};

// One notch of a mouse wheel, in QWheelEvent's angle delta.
constexpr int wheelNotch = 120;

// The next steps up (steps > 0) or down from a factor that may lie between
// two steps; the factor itself where there is none.
qreal zoomStep(qreal factor, int steps)
{
    const qreal *const first = std::begin(zoomSteps);
    const qreal *const last = std::end(zoomSteps);
    for (; steps > 0; --steps) {
        const qreal *next = std::upper_bound(first, last, factor * (1 + 1e-9));
        if (next == last)
            break;
        factor = *next;
    }
    for (; steps < 0; ++steps) {
        const qreal *next = std::lower_bound(first, last, factor * (1 - 1e-9));
        if (next == first)
            break;
        factor = *(next - 1);
    }
    return factor;
}

// The logical size that holds a size in device pixels.
QSize logicalSize(QSize device, qreal ratio)
{
    // The small margin keeps a rounding error from adding a whole pixel.
    return {int(std::ceil(device.width() / ratio - 1e-6)), int(std::ceil(device.height() / ratio - 1e-6))};
}

} // namespace

Zoom::Zoom(QScrollArea *area, QLabel *label)
    : m_area(area)
    , m_label(label)
{ }

qreal Zoom::ratio() const
{
    return m_label->devicePixelRatioF();
}

// A widget is less than QWIDGETSIZE_MAX logical pixels wide or tall (a minimum
// of exactly that means none); beyond, scroll ranges go wrong and sizes overflow.
qreal Zoom::maxFactor() const
{
    const QSizeF natural = m_view->naturalSize();
    const qreal limit = (QWIDGETSIZE_MAX - 1) * ratio();
    // What does not scale: gaps between pages, at least a pixel per page.
    const QSize fixed = m_view->shownSize(0);
    return qMin(qreal(zoomSteps[std::size(zoomSteps) - 1]),
                qMin((limit - fixed.width()) / natural.width(), (limit - fixed.height()) / natural.height()));
}

qreal Zoom::factor() const
{
    if (m_view == nullptr || m_view->naturalSize().isEmpty())
        return m_factor;
    if (!m_fit)
        return qMin(m_factor, maxFactor());
    const qreal device = ratio();
    const QSize page = m_area->maximumViewportSize();
    const QSize available(qMax(1, int(page.width() * device)), qMax(1, int(page.height() * device)));
    const int scrollBar = int(m_area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_area) * device);
    return qMin(m_view->fitFactor(available, scrollBar), maxFactor());
}

QSize Zoom::shownSize() const
{
    return m_view == nullptr ? QSize() : m_view->shownSize(factor());
}

QRectF Zoom::contentRect() const
{
    const qreal device = ratio();
    const QSize shown = shownSize();
    const Qt::Alignment alignment = m_view == nullptr ? m_label->alignment() : m_view->alignment(m_label->alignment());
    const QRect aligned = QStyle::alignedRect(m_label->layoutDirection(), alignment, logicalSize(shown, device),
                                              m_label->contentsRect());
    // Starting on a device pixel keeps the natural size exact on any scale.
    const QPointF topLeft(std::round(aligned.x() * device) / device, std::round(aligned.y() * device) / device);
    return {topLeft, QSizeF(shown) / device};
}

Shown Zoom::shown() const
{
    Shown shown;
    shown.factor = factor();
    shown.size = shownSize();
    shown.ratio = ratio();
    const QRectF content = contentRect();
    const QRectF viewport(m_label->mapFrom(m_area->viewport(), QPoint(0, 0)), QSizeF(m_area->viewport()->size()));
    const QRectF visible = viewport.intersected(content).translated(-content.topLeft());
    shown.visible = QRectF(visible.topLeft() * shown.ratio, visible.size() * shown.ratio).toAlignedRect()
        & QRect(QPoint(0, 0), shown.size);
    return shown;
}

void Zoom::start(bool fit)
{
    m_fit = fit;
    m_factor = 1;
    m_wheelDelta = 0;
    relayout();
    m_area->horizontalScrollBar()->setValue(m_area->isRightToLeft() ? m_area->horizontalScrollBar()->maximum() : 0);
    m_area->verticalScrollBar()->setValue(0);
}

void Zoom::setScale(bool fit, qreal factor, QPoint anchor)
{
    if (m_view == nullptr || m_view->naturalSize().isEmpty())
        return;
    const Place place = m_view->placeAt(toContent(anchor), this->factor());
    m_fit = fit;
    m_factor = factor;
    relayout();
    const QPointF moved = m_view->pointOf(place, this->factor()) / ratio() - toContent(anchor) / ratio();
    scrollBy(moved);
}

void Zoom::step(int steps, QPoint anchor)
{
    if (m_view == nullptr || m_view->naturalSize().isEmpty())
        return;
    const qreal from = factor();
    const qreal to = qMin(zoomStep(from, steps), maxFactor());
    if (to != from)
        setScale(false, to, anchor);
}

void Zoom::wheel(int angleDelta, QPoint anchor)
{
    // Fine-grained wheels and touchpads send parts of a notch.
    m_wheelDelta += angleDelta;
    const int steps = m_wheelDelta / wheelNotch;
    m_wheelDelta -= steps * wheelNotch;
    if (steps != 0)
        step(steps, anchor);
}

void Zoom::relayout()
{
    const QSize shown = shownSize();
    m_label->setMinimumSize(shown.isEmpty() ? QSize(0, 0) : logicalSize(shown, ratio()));
    // The scroll area sizes the label and sets its ranges now rather than
    // later, so that scroll positions set next refer to the new size.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_area, &request);
    m_label->update();
}

Place Zoom::place() const
{
    if (m_view == nullptr || m_view->naturalSize().isEmpty())
        return {};
    return m_view->placeAt(toContent(QPoint(0, 0)), factor());
}

void Zoom::restore(const Place &place)
{
    if (m_view == nullptr || m_view->naturalSize().isEmpty())
        return;
    scrollBy((m_view->pointOf(place, factor()) - toContent(QPoint(0, 0))) / ratio());
}

// A point of the viewport in device pixels of the shown content.
QPointF Zoom::toContent(QPointF inViewport) const
{
    return (inViewport - QPointF(m_label->pos()) - contentRect().topLeft()) * ratio();
}

void Zoom::scrollBy(QPointF shift)
{
    const QPoint by = shift.toPoint();
    QScrollBar *horizontal = m_area->horizontalScrollBar();
    QScrollBar *vertical = m_area->verticalScrollBar();
    horizontal->setValue(horizontal->value() + (m_area->isRightToLeft() ? -by.x() : by.x()));
    vertical->setValue(vertical->value() + by.y());
}
