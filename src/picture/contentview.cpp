/*
 * Default geometry for content kinds, worked out from naturalSize() alone, plus painting helpers
 * the kinds share. The defaults treat content as one page: a place is page 0 and a point at 100 %,
 * converted by dividing or multiplying by the zoom factor.
 */
#include "contentview.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <QTransform>

#include <cmath>
#include <utility>

QSize ContentView::shownSize(qreal factor) const
{
    const QSizeF natural = naturalSize();
    if (natural.isEmpty())
        return {};
    // Each side is rounded and kept at least one pixel, e.g. 3 × 0.1 = 0.3 rounds to 0 and becomes
    // 1.
    return {qMax(1, int(std::lround(natural.width() * factor))), qMax(1, int(std::lround(natural.height() * factor)))};
}

qreal ContentView::fitFactor(QSize available, int scrollBar) const
{
    // The smaller ratio fits both sides, e.g. 800 × 600 available for 1600 × 900 gives min(0.5,
    // 0.667) = 0.5.
    Q_UNUSED(scrollBar)
    const QSizeF natural = naturalSize();
    if (natural.isEmpty())
        return 1;
    // A picture that fits already keeps its natural size.
    return qMin(1.0, qMin(available.width() / natural.width(), available.height() / natural.height()));
}

Place ContentView::placeAt(QPointF point, qreal factor) const
{
    const QSizeF natural = naturalSize();
    // The point is clamped into the content, so one in the margins maps to the nearest edge.
    return {
        0,
        QPointF(qBound(0.0, point.x() / factor, natural.width()), qBound(0.0, point.y() / factor, natural.height()))};
}

QPointF ContentView::pointOf(const Place &place, qreal factor) const
{
    return place.offset * factor;
}

namespace Paint {

QBrush checkerboard(QPointF origin)
{
    constexpr int cell = 8;
    // A 16-pixel tile of four 8-pixel cells, the two off the diagonal shaded; the brush repeats
    // it.
    QImage tile(2 * cell, 2 * cell, QImage::Format_RGB32);
    tile.fill(QColor(0xff, 0xff, 0xff));
    QPainter painter(&tile);
    const QColor shade(0xd6, 0xd6, 0xd6);
    painter.fillRect(cell, 0, cell, cell, shade);
    painter.fillRect(0, cell, cell, cell, shade);
    painter.end();
    QBrush brush(tile);
    // Anchors the pattern to the content's corner, so the cells move with the content.
    brush.setTransform(QTransform::fromTranslate(origin.x(), origin.y()));
    return brush;
}

QRectF inLabel(const QRectF &content, const QRectF &shownPart, qreal ratio)
{
    // Dividing by ratio turns device pixels into label units, e.g. a part at (200, 100) with ratio
    // 2 lands 100, 50 from the content's corner.
    return {content.topLeft() + shownPart.topLeft() / ratio, shownPart.size() / ratio};
}

void release(QImage &&image)
{
    constexpr qsizetype large = qsizetype(16) << 20;
    // Below 16 MiB, or while another QImage shares the pixels so this drop would not free them,
    // the image is dropped here.
    if (image.sizeInBytes() < large || !image.isDetached())
        return;
    // The task owns the image, so its pixels are freed on a pool thread when the task ends.
    QThreadPool::globalInstance()->start([image = std::move(image)] {});
}

} // namespace Paint
