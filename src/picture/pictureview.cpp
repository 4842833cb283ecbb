#include "pictureview.h"

#include <QAction>
#include <QBrush>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QThreadPool>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

// Device pixels per picture pixel. Every power of two is a step, with one
// step between neighbours.
constexpr qreal zoomSteps[]
    = {1.0 / 32, 1.0 / 24, 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1,
       1.5,      2,        3,        4,        6,       8,       12,      16,      24,      32};

// Zoomed in further than this, the picture's pixels show as crisp squares.
constexpr qreal crispAbove = 2;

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

enum class KeyAction { None, Fit, ZoomIn, ZoomOut, NaturalSize };

KeyAction keyAction(const QKeyEvent *event)
{
    // Keypad keys do as the main ones, and some layouts need Shift for "+".
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (modifiers == Qt::NoModifier)
        return event->key() == Qt::Key_F ? KeyAction::Fit : KeyAction::None;
    if (modifiers != Qt::ControlModifier)
        return KeyAction::None;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return KeyAction::ZoomIn;
    case Qt::Key_Minus:
        return KeyAction::ZoomOut;
    case Qt::Key_0:
        return KeyAction::NaturalSize;
    default:
        return KeyAction::None;
    }
}

// The logical size that holds a size in device pixels.
QSize logicalSize(QSize device, qreal devicePixelRatio)
{
    // The small margin keeps a rounding error from adding a whole pixel.
    return {int(std::ceil(device.width() / devicePixelRatio - 1e-6)),
            int(std::ceil(device.height() / devicePixelRatio - 1e-6))};
}

// Light in any theme, so that a dark plot on a transparent background stays
// visible.
QBrush checkerboard(QPointF origin)
{
    constexpr int cell = 8;
    QImage tile(2 * cell, 2 * cell, QImage::Format_RGB32);
    tile.fill(QColor(0xff, 0xff, 0xff));
    QPainter painter(&tile);
    const QColor shade(0xd6, 0xd6, 0xd6);
    painter.fillRect(cell, 0, cell, cell, shade);
    painter.fillRect(0, cell, cell, cell, shade);
    painter.end();
    QBrush brush(tile);
    brush.setTransform(QTransform::fromTranslate(origin.x(), origin.y()));
    return brush;
}

// Gives an image's pixels back on a worker where this was their last holder:
// unmapping hundreds of megabytes takes tens of milliseconds.
void release(QImage &&image)
{
    constexpr qsizetype large = qsizetype(16) << 20;
    if (image.sizeInBytes() < large || !image.isDetached())
        return;
    QThreadPool::globalInstance()->start([image = std::move(image)] {});
}

QString menuEntry(const char *text, const QKeySequence &keys)
{
    // QMenu shows what follows a tab as the entry's shortcut.
    return QLatin1String(text) + QLatin1Char('\t') + keys.toString(QKeySequence::NativeText);
}

} // namespace

PictureView::PictureView(QScrollArea *area, QLabel *label, QObject *parent)
    : QObject(parent)
    , m_area(area)
    , m_label(label)
{
    connect(&m_scaling, &QFutureWatcher<QImage>::finished, this, &PictureView::smoothVersionReady);
    m_area->installEventFilter(this);
    m_label->installEventFilter(this);
}

void PictureView::show(QImage image, bool samePath)
{
    const QPixmap pixmap = QPixmap::fromImage(std::move(image), Qt::NoOpaqueDetection);
    // The pixmap's own image: the same pixels, not a copy, on raster platforms.
    QImage previous = std::exchange(m_image, pixmap.toImage());
    m_label->setPixmap(pixmap);
    release(std::move(previous));
    release(std::exchange(m_smooth, QImage()));
    ++m_generation;
    if (!samePath) {
        m_fit = false;
        m_factor = 1;
        m_wheelDelta = 0;
    }
    // A zoom factor stays the factor and a fitted picture is fitted anew;
    // the scroll bars keep their values wherever the new size allows.
    updateLayout();
    if (!samePath) {
        m_area->horizontalScrollBar()->setValue(0);
        m_area->verticalScrollBar()->setValue(0);
    }
}

qreal PictureView::zoom() const
{
    if (!m_fit || m_image.isNull())
        return m_factor;
    const QSize shown = shownSize();
    // The longer side gives the more precise ratio.
    return m_image.width() >= m_image.height() ? qreal(shown.width()) / m_image.width()
                                               : qreal(shown.height()) / m_image.height();
}

void PictureView::toggleFitToWindow()
{
    setScale(!m_fit, 1, viewportCentre());
}

void PictureView::zoomIn()
{
    step(1, viewportCentre());
}

void PictureView::zoomOut()
{
    step(-1, viewportCentre());
}

void PictureView::showNaturalSize()
{
    setScale(false, 1, viewportCentre());
}

void PictureView::step(int steps, QPoint anchor)
{
    const qreal from = zoom();
    const qreal to = zoomStep(from, steps);
    if (to != from)
        setScale(false, to, anchor);
}

// Scales the picture and scrolls so that the picture's point under anchor (in
// the viewport) stays there, as far as the scroll bars reach.
void PictureView::setScale(bool fit, qreal factor, QPoint anchor)
{
    if (m_image.isNull())
        return;
    const QRectF before = pictureRect();
    const QPointF inLabel = QPointF(anchor - m_label->pos()) - before.topLeft();
    const qreal fractionX = qBound(0.0, inLabel.x() / before.width(), 1.0);
    const qreal fractionY = qBound(0.0, inLabel.y() / before.height(), 1.0);

    m_fit = fit;
    m_factor = factor;
    updateLayout();

    const QRectF after = pictureRect();
    const QPointF moved
        = QPointF(m_label->pos()) + after.topLeft() + QPointF(fractionX * after.width(), fractionY * after.height());
    const QPoint shift = (moved - QPointF(anchor)).toPoint();
    QScrollBar *horizontal = m_area->horizontalScrollBar();
    QScrollBar *vertical = m_area->verticalScrollBar();
    horizontal->setValue(horizontal->value() + (m_area->isRightToLeft() ? -shift.x() : shift.x()));
    vertical->setValue(vertical->value() + shift.y());
}

void PictureView::updateLayout()
{
    m_label->setMinimumSize(m_image.isNull() ? QSize(0, 0) : logicalSize(shownSize(), devicePixelRatio()));
    // The scroll area sizes the label and sets its ranges now rather than
    // later, so that scroll positions set next refer to the new size.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_area, &request);
    m_label->update();
    if (m_smooth.size() != shownSize())
        release(std::exchange(m_smooth, QImage()));
    requestSmoothVersion();
}

// A picture shown smaller than its natural size is filtered smoothly on a
// worker thread; until that version is there, the painter's filter stands in.
// One scaling runs at a time: a zoom that changes while it runs asks again
// once it has ended.
void PictureView::requestSmoothVersion()
{
    const QSize size = shownSize();
    if (m_image.isNull() || qint64(size.width()) * size.height() >= qint64(m_image.width()) * m_image.height())
        return;
    if (m_smoothGeneration == m_generation && m_smooth.size() == size)
        return;
    if (m_scalingRuns)
        return;
    m_scalingRuns = true;
    m_scalingGeneration = m_generation;
    m_scalingSize = size;
    // The task owns copies of what it needs and never touches this object,
    // which may be gone before it ends.
    m_scaling.setFuture(QtConcurrent::run(
        [image = m_image, size] { return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }));
}

void PictureView::smoothVersionReady()
{
    m_scalingRuns = false;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QImage result = m_scaling.future().takeResult();
#else
    // Qt 5 cannot take the result out of the future, which then holds it
    // until the next scaling starts.
    QImage result = m_scaling.result();
#endif
    if (m_scalingGeneration == m_generation && m_scalingSize == shownSize()) {
        release(std::exchange(m_smooth, std::move(result)));
        m_smoothGeneration = m_generation;
        m_label->update();
    } else {
        release(std::move(result));
    }
    requestSmoothVersion();
}

bool PictureView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area) {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            // The keys are taken only while the picture page has the focus.
            if (handleKey(static_cast<QKeyEvent *>(event)))
                return true;
            break;
        case QEvent::Resize:
            if (m_fit && !m_image.isNull())
                updateLayout();
            break;
        default:
            break;
        }
    } else if (watched == m_label && !m_image.isNull()) {
        switch (event->type()) {
        case QEvent::Paint:
            paint(static_cast<QPaintEvent *>(event));
            return true;
        case QEvent::Wheel:
            if (handleWheel(static_cast<QWheelEvent *>(event)))
                return true;
            break;
        case QEvent::MouseButtonDblClick: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            setScale(!m_fit, 1, m_label->mapTo(m_area->viewport(), mouse->pos()));
            return true;
        }
        case QEvent::ContextMenu:
            showContextMenu(static_cast<QContextMenuEvent *>(event));
            return true;
        case QEvent::ScreenChangeInternal:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        // Since Qt 6.6 a new ratio on the same screen has an event of its own.
        case QEvent::DevicePixelRatioChange:
#endif
            updateLayout();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool PictureView::handleKey(QKeyEvent *event)
{
    const KeyAction action = keyAction(event);
    if (action == KeyAction::None || m_image.isNull())
        return false;
    event->accept();
    // Claiming the shortcut keeps a window-wide shortcut from taking the key.
    if (event->type() == QEvent::ShortcutOverride)
        return true;
    switch (action) {
    case KeyAction::Fit:
        toggleFitToWindow();
        break;
    case KeyAction::ZoomIn:
        zoomIn();
        break;
    case KeyAction::ZoomOut:
        zoomOut();
        break;
    case KeyAction::NaturalSize:
        showNaturalSize();
        break;
    case KeyAction::None:
        break;
    }
    return true;
}

bool PictureView::handleWheel(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0)
        return false;
    // Fine-grained wheels and touchpads send parts of a notch.
    m_wheelDelta += event->angleDelta().y();
    const int steps = m_wheelDelta / wheelNotch;
    m_wheelDelta -= steps * wheelNotch;
    if (steps != 0)
        step(steps, m_label->mapTo(m_area->viewport(), event->position().toPoint()));
    event->accept();
    return true;
}

void PictureView::paint(const QPaintEvent *event)
{
    const QRectF picture = pictureRect();
    const QRectF exposed = QRectF(event->rect()).intersected(picture);
    if (exposed.isEmpty())
        return;
    QPainter painter(m_label);
    if (m_image.hasAlphaChannel())
        painter.fillRect(exposed, checkerboard(picture.topLeft()));

    const QSize shown = shownSize();
    if (m_smoothGeneration == m_generation && m_smooth.size() == shown) {
        painter.drawImage(picture, m_smooth);
        return;
    }
    // Only the picture's pixels under the exposed part are drawn, with one
    // more around them for the filter.
    const qreal scaleX = picture.width() / m_image.width();
    const qreal scaleY = picture.height() / m_image.height();
    const QRect source = QRectF((exposed.left() - picture.left()) / scaleX, (exposed.top() - picture.top()) / scaleY,
                                exposed.width() / scaleX, exposed.height() / scaleY)
                             .toAlignedRect()
                             .adjusted(-1, -1, 1, 1)
                             .intersected(m_image.rect());
    const QRectF target(picture.left() + source.left() * scaleX, picture.top() + source.top() * scaleY,
                        source.width() * scaleX, source.height() * scaleY);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, shown != m_image.size() && zoom() <= crispAbove);
    painter.drawImage(target, m_image, source);
}

void PictureView::showContextMenu(const QContextMenuEvent *event)
{
    // Made on demand and deleted once closed: the form's tree stays as it is.
    auto *menu = new QMenu(m_label);
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);

    QAction *fit = menu->addAction(menuEntry("Fit to Window", QKeySequence(Qt::Key_F)));
    fit->setCheckable(true);
    fit->setChecked(m_fit);
    connect(fit, &QAction::triggered, this, &PictureView::toggleFitToWindow);
    menu->addSeparator();
    const QAction *in = menu->addAction(menuEntry("Zoom In", QKeySequence(Qt::CTRL | Qt::Key_Plus)));
    connect(in, &QAction::triggered, this, &PictureView::zoomIn);
    const QAction *out = menu->addAction(menuEntry("Zoom Out", QKeySequence(Qt::CTRL | Qt::Key_Minus)));
    connect(out, &QAction::triggered, this, &PictureView::zoomOut);
    const QAction *natural = menu->addAction(menuEntry("Natural Size", QKeySequence(Qt::CTRL | Qt::Key_0)));
    connect(natural, &QAction::triggered, this, &PictureView::showNaturalSize);
    menu->popup(event->globalPos());
}

qreal PictureView::devicePixelRatio() const
{
    return m_label->devicePixelRatioF();
}

// In device pixels.
QSize PictureView::shownSize() const
{
    if (m_image.isNull())
        return {};
    const QSize natural = m_image.size();
    if (!m_fit)
        return {qMax(1, qRound(natural.width() * m_factor)), qMax(1, qRound(natural.height() * m_factor))};
    const qreal ratio = devicePixelRatio();
    const QSize page = m_area->maximumViewportSize();
    const QSize available(qMax(1, int(page.width() * ratio)), qMax(1, int(page.height() * ratio)));
    if (natural.width() <= available.width() && natural.height() <= available.height())
        return natural;
    return natural.scaled(available, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Where the label shows the picture, in its own coordinates: placed by the
// label's alignment, as the label places a pixmap.
QRectF PictureView::pictureRect() const
{
    const qreal ratio = devicePixelRatio();
    const QSize shown = shownSize();
    const QRect aligned = QStyle::alignedRect(m_label->layoutDirection(), m_label->alignment(),
                                              logicalSize(shown, ratio), m_label->contentsRect());
    // Starting on a device pixel keeps the natural size exact on any scale.
    const QPointF topLeft(std::round(aligned.x() * ratio) / ratio, std::round(aligned.y() * ratio) / ratio);
    return {topLeft, QSizeF(shown) / ratio};
}

QPoint PictureView::viewportCentre() const
{
    return m_area->viewport()->rect().center();
}
