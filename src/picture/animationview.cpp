#include "animationview.h"

#include <QAction>
#include <QBuffer>
#include <QImageReader>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>
#include <utility>

namespace {

// Zoomed in further than this, the picture's pixels show as crisp squares.
constexpr qreal crispAbove = 2;
// Many files ask for no delay at all, which browsers show at this pace.
constexpr int shortestDelayMs = 20;
constexpr int unsetDelayMs = 100;

} // namespace

// Reads one frame after another, from the first again as often as the file
// loops. Used by one worker at a time; the GUI thread never touches it.
class FrameDecoder
{
public:
    FrameDecoder(QByteArray bytes, QByteArray format)
        : m_bytes(std::move(bytes))
        , m_format(std::move(format))
    { }

    Frame next(QSize shown)
    {
        const std::lock_guard<std::mutex> lock(m_using);
        Frame frame;
        QImage image = read();
        // A file of one frame has nothing to play again.
        if (image.isNull() && m_frames > 1 && (m_loopsLeft < 0 || m_loopsLeft-- > 0)) {
            restart();
            image = read();
        }
        if (image.isNull())
            return frame;
        const int delay = m_reader->nextImageDelay();
        frame.delay = delay <= 0 ? unsetDelayMs : qMax(shortestDelayMs, delay);
        frame.natural = image.size();
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
        if (shown.isValid() && qint64(shown.width()) * shown.height() < qint64(image.width()) * image.height())
            image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        frame.image = std::move(image);
        return frame;
    }

private:
    QImage read()
    {
        if (!m_reader) {
            restart();
            // -1 loops for ever; otherwise the number of plays after the first.
            m_loopsLeft = m_reader->loopCount();
        }
        QImage image = m_reader->read();
        if (!image.isNull())
            ++m_frames;
        return image;
    }

    void restart()
    {
        m_reader.reset();
        m_buffer = std::make_unique<QBuffer>(&m_bytes);
        m_buffer->open(QIODevice::ReadOnly);
        m_reader = std::make_unique<QImageReader>(m_buffer.get(), m_format);
    }

    QByteArray m_bytes;
    QByteArray m_format;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QImageReader> m_reader;
    int m_loopsLeft = 0;
    qint64 m_frames = 0;
    std::mutex m_using;
};

AnimationView::AnimationView(QByteArray bytes, QByteArray format, AnimationView *previous, QObject *parent)
    : ContentView(parent)
    , m_decoder(std::make_shared<FrameDecoder>(std::move(bytes), std::move(format)))
{
    if (previous != nullptr) {
        m_size = previous->m_size;
        m_current = previous->m_current;
        m_paused = previous->m_paused;
    }
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AnimationView::frameDue);
    connect(&m_decoding, &QFutureWatcher<Frame>::finished, this, &AnimationView::decoded);
    decodeNext();
}

AnimationView::~AnimationView()
{
    Paint::release(std::move(m_current.image));
    Paint::release(std::move(m_next.image));
}

QString AnimationView::description() const
{
    return QStringLiteral("an animation of %1 by %2 pixels%3")
        .arg(m_size.width())
        .arg(m_size.height())
        .arg(m_paused ? QStringLiteral(", paused") : QString());
}

void AnimationView::decodeNext()
{
    if (m_decoding.isRunning() || m_hasNext)
        return;
    // The size it is shown at when asked; a zoom in between costs one frame
    // scaled by the painter.
    const QSize shown = m_shown.size;
    m_decoding.setFuture(QtConcurrent::run([decoder = m_decoder, shown] { return decoder->next(shown); }));
}

void AnimationView::decoded()
{
    // The future shares the frame's pixels until the next decoding replaces it.
    Frame frame = m_decoding.result();
    if (frame.image.isNull()) {
        // The end, or a frame that cannot be read: the last frame stays.
        m_due = false;
        return;
    }
    m_next = std::move(frame);
    m_hasNext = true;
    if (m_first || m_due)
        frameDue();
}

void AnimationView::frameDue()
{
    if (!m_hasNext) {
        m_due = true;
        return;
    }
    if (m_paused && !m_first)
        return;
    m_due = false;
    m_hasNext = false;
    showFrame(std::exchange(m_next, Frame()));
    decodeNext();
}

void AnimationView::showFrame(Frame frame)
{
    const bool first = std::exchange(m_first, false);
    Paint::release(std::exchange(m_current.image, QImage()));
    m_current = std::move(frame);
    if (m_current.natural != m_size) {
        m_size = m_current.natural;
        emit naturalSizeChanged();
        emit descriptionChanged();
    } else if (first) {
        emit descriptionChanged();
    }
    emit changed();
    if (!m_paused)
        m_timer.start(m_current.delay);
}

void AnimationView::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (paused)
        m_timer.stop();
    else if (!m_first)
        m_timer.start(m_current.delay);
    emit descriptionChanged();
}

void AnimationView::key(int key)
{
    if (key == Qt::Key_Space)
        setPaused(!m_paused);
}

void AnimationView::addMenuEntries(QMenu *menu)
{
    menu->addSeparator();
    QAction *pause
        = menu->addAction(QStringLiteral("Pause") + QLatin1Char('\t') + QKeySequence(Qt::Key_Space).toString());
    pause->setCheckable(true);
    pause->setChecked(m_paused);
    connect(pause, &QAction::triggered, this, &AnimationView::setPaused);
}

void AnimationView::paint(QPainter &painter, const QRectF &content, const QRectF &exposed)
{
    const QImage &image = m_current.image;
    if (image.isNull())
        return;
    if (image.hasAlphaChannel())
        painter.fillRect(exposed, Paint::checkerboard(content.topLeft()));
    // Only the frame's pixels under the exposed part are drawn, with one more
    // around them for the filter.
    const qreal scaleX = content.width() / image.width();
    const qreal scaleY = content.height() / image.height();
    const QRect source = QRectF((exposed.left() - content.left()) / scaleX, (exposed.top() - content.top()) / scaleY,
                                exposed.width() / scaleX, exposed.height() / scaleY)
                             .toAlignedRect()
                             .adjusted(-1, -1, 1, 1)
                             .intersected(image.rect());
    const QRectF target(content.left() + source.left() * scaleX, content.top() + source.top() * scaleY,
                        source.width() * scaleX, source.height() * scaleY);
    painter.setRenderHint(QPainter::SmoothPixmapTransform,
                          image.size() != m_shown.size && m_shown.factor <= crispAbove);
    painter.drawImage(target, image, source);
}
