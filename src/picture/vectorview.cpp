#include "vectorview.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>
#include <utility>

// The file's bytes and, once a worker has parsed them, its renderer. Parsed
// once, used by one worker at a time, never by the GUI thread.
class SvgSource
{
public:
    explicit SvgSource(QByteArray bytes)
        : m_bytes(std::move(bytes))
    { }

    QSize size()
    {
        const std::lock_guard<std::mutex> lock(m_using);
        return renderer().defaultSize();
    }

    QImage render(QSize size, QRect region)
    {
        const std::lock_guard<std::mutex> lock(m_using);
        QImage image(region.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.translate(-region.topLeft());
        renderer().render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        return image;
    }

private:
    QSvgRenderer &renderer()
    {
        if (!m_renderer)
            m_renderer = std::make_unique<QSvgRenderer>(m_bytes);
        return *m_renderer;
    }

    QByteArray m_bytes;
    std::unique_ptr<QSvgRenderer> m_renderer;
    std::mutex m_using;
};

VectorView::VectorView(QByteArray svg, VectorView *previous, QObject *parent)
    : ContentView(parent)
    , m_source(std::make_shared<SvgSource>(std::move(svg)))
    , m_renders([source = m_source](int, QSize size, QRect region) { return source->render(size, region); },
                QThreadPool::globalInstance())
{
    if (previous != nullptr) {
        m_size = previous->m_size;
        m_renders.takeStandIns(previous->m_renders);
    }
    connect(&m_renders, &PageRenders::rendered, this, &ContentView::changed);
    connect(&m_reading, &QFutureWatcher<QSize>::finished, this, &VectorView::sizeRead);
    // Parsing a large plot takes a while: its size too is read on a worker.
    m_reading.setFuture(QtConcurrent::run([source = m_source] { return source->size(); }));
}

VectorView::~VectorView()
{
    // The parsed picture goes on a worker, where it was made.
    QThreadPool::globalInstance()->start([source = std::move(m_source)] {});
}

QString VectorView::description() const
{
    return QStringLiteral("a vector picture of %1 by %2 pixels").arg(m_size.width()).arg(m_size.height());
}

void VectorView::sizeRead()
{
    m_sizeKnown = true;
    const QSize size = m_reading.result();
    if (size == m_size) {
        setShown(m_shown);
        return;
    }
    m_size = size;
    emit naturalSizeChanged();
    emit descriptionChanged();
}

void VectorView::setShown(const Shown &shown)
{
    ContentView::setShown(shown);
    // Until its size is known, the picture is not drawn at a size it may not have.
    if (!m_sizeKnown || shown.size.isEmpty())
        return;
    m_renders.want({{0, shown.size, shown.visible}});
}

void VectorView::paint(QPainter &painter, const QRectF &content, const QRectF &exposed)
{
    painter.fillRect(exposed, Paint::checkerboard(content.topLeft()));
    m_renders.paint(painter, 0, m_shown.size, content, exposed);
}
