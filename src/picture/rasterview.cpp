#include "rasterview.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

// Zoomed in further than this, the picture's pixels show as crisp squares.
constexpr qreal crispAbove = 2;

} // namespace

RasterView::RasterView(QLabel *label, QImage image, QObject *parent)
    : ContentView(parent)
{
    const QPixmap pixmap = QPixmap::fromImage(std::move(image), Qt::NoOpaqueDetection);
    // The pixmap's own image: the same pixels, not a copy, on raster platforms.
    m_image = pixmap.toImage();
    label->setPixmap(pixmap);
    connect(&m_scaling, &QFutureWatcher<QImage>::finished, this, &RasterView::smoothVersionReady);
}

RasterView::~RasterView()
{
    Paint::release(std::move(m_smooth));
    Paint::release(std::move(m_image));
}

QString RasterView::description() const
{
    return QStringLiteral("a picture of %1 by %2 pixels").arg(m_image.width()).arg(m_image.height());
}

void RasterView::setShown(const Shown &shown)
{
    ContentView::setShown(shown);
    if (m_smooth.size() != shown.size)
        Paint::release(std::exchange(m_smooth, QImage()));
    requestSmoothVersion();
}

// A picture shown smaller than its natural size is filtered smoothly on a
// worker thread; until that version is there, the painter's filter stands in.
void RasterView::requestSmoothVersion()
{
    const QSize size = m_shown.size;
    if (m_image.isNull() || qint64(size.width()) * size.height() >= qint64(m_image.width()) * m_image.height())
        return;
    if (m_smooth.size() == size || m_scalingRuns)
        return;
    m_scalingRuns = true;
    m_scalingSize = size;
    // The task owns copies of what it needs and never touches this object,
    // which may be gone before it ends.
    m_scaling.setFuture(QtConcurrent::run(
        [image = m_image, size] { return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }));
}

void RasterView::smoothVersionReady()
{
    m_scalingRuns = false;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QImage result = m_scaling.future().takeResult();
#else
    // Qt 5 cannot take the result out of the future, which then holds it
    // until the next scaling starts.
    QImage result = m_scaling.result();
#endif
    if (m_scalingSize == m_shown.size) {
        Paint::release(std::exchange(m_smooth, std::move(result)));
        emit changed();
    } else {
        Paint::release(std::move(result));
    }
    requestSmoothVersion();
}

void RasterView::paint(QPainter &painter, const QRectF &content, const QRectF &exposed)
{
    if (m_image.hasAlphaChannel())
        painter.fillRect(exposed, Paint::checkerboard(content.topLeft()));
    if (m_smooth.size() == m_shown.size && !m_smooth.isNull()) {
        painter.drawImage(content, m_smooth);
        return;
    }
    // Only the picture's pixels under the exposed part are drawn, with one
    // more around them for the filter.
    const qreal scaleX = content.width() / m_image.width();
    const qreal scaleY = content.height() / m_image.height();
    const QRect source = QRectF((exposed.left() - content.left()) / scaleX, (exposed.top() - content.top()) / scaleY,
                                exposed.width() / scaleX, exposed.height() / scaleY)
                             .toAlignedRect()
                             .adjusted(-1, -1, 1, 1)
                             .intersected(m_image.rect());
    const QRectF target(content.left() + source.left() * scaleX, content.top() + source.top() * scaleY,
                        source.width() * scaleX, source.height() * scaleY);
    painter.setRenderHint(QPainter::SmoothPixmapTransform,
                          m_shown.size != m_image.size() && m_shown.factor <= crispAbove);
    painter.drawImage(target, m_image, source);
}
