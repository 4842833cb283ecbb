/*
 * Puts the watched file's content behind one view of its kind and drives that view from the scroll
 * area and the label. Each show function passes the shown view on as the previous one only when
 * samePath holds and it is of the same kind. present then swaps the new view in, wires its signals
 * to repaints, relayouts and the description, and either restores the reader's place or starts the
 * zoom afresh. The event filter takes keys and resizes from the scroll area, and paint, wheel,
 * double click, menu and screen changes from the label. Zoom changes and scrolling end in
 * reportShown, so the view learns what is in view and renders for it.
 */
#include "pictureview.h"

#include "animationview.h"
#include "documentview.h"
#include "rasterview.h"
#include "vectorview.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtGlobal>

#include <utility>

namespace {

// Kind means the shown view handles the key itself, through key().
enum class KeyAction { None, Fit, ZoomIn, ZoomOut, NaturalSize, Kind };

KeyAction keyAction(const QKeyEvent *event, const ContentView &view)
{
    // Keypad keys do as the main ones, and some layouts need Shift for "+".
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_F)
        return KeyAction::Fit;
    // A view's own keys need no modifier at all, not even Keypad or Shift, and F is checked first,
    // so plain F always toggles fitting even where a view would take it.
    if (event->modifiers() == Qt::NoModifier && view.takesKey(event->key()))
        return KeyAction::Kind;
    // Zoom keys need Control alone, besides the ignored Keypad and Shift, so Ctrl+Shift with the
    // plus key still zooms in.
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

QString menuEntry(const QString &text, const QKeySequence &keys)
{
    // QMenu shows what follows a tab as the entry's shortcut.
    return text + QLatin1Char('\t') + keys.toString(QKeySequence::NativeText);
}

} // namespace

PictureView::PictureView(QScrollArea *area, QLabel *label, QObject *parent)
    : QObject(parent)
    , m_area(area)
    , m_label(label)
    , m_zoom(area, label)
{
    // The scroll area brings keys and resizes, and the label brings painting, wheel, mouse, menu
    // and screen events; both go through eventFilter.
    m_area->installEventFilter(this);
    m_label->installEventFilter(this);
    // Views render what is in view and near it, so they follow the scrolling.
    connect(m_area->horizontalScrollBar(), &QScrollBar::valueChanged, this, &PictureView::reportShown);
    connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, this, &PictureView::reportShown);
}

PictureView::~PictureView()
{
    // A view going away may send its widgets events: the filter then sees no view.
    m_view.reset();
}

// Null unless samePath holds and the shown view has this kind; qobject_cast also gives null when
// no view is shown.
template<class Kind> Kind *PictureView::shownKind(bool samePath) const
{
    return samePath ? qobject_cast<Kind *>(m_view.get()) : nullptr;
}

void PictureView::show(QImage image, bool samePath)
{
    // A raster view takes no previous view: keep only decides whether the place is kept, and its
    // constructor sets the label's pixmap itself.
    const bool keep = samePath && shownKind<RasterView>(true) != nullptr;
    present(std::make_unique<RasterView>(m_label, std::move(image)), keep);
}

void PictureView::showVector(QByteArray svg, bool samePath)
{
    VectorView *previous = shownKind<VectorView>(samePath);
    // Starting afresh, the label drops any pixmap left by an earlier still picture.
    if (previous == nullptr)
        m_label->clear();
    present(std::make_unique<VectorView>(std::move(svg), previous), previous != nullptr);
}

void PictureView::showAnimation(QByteArray bytes, QByteArray format, bool samePath)
{
    AnimationView *previous = shownKind<AnimationView>(samePath);
    if (previous == nullptr)
        m_label->clear();
    present(std::make_unique<AnimationView>(std::move(bytes), std::move(format), previous), previous != nullptr);
}

void PictureView::showDocument(Document document, bool samePath)
{
    DocumentView *previous = shownKind<DocumentView>(samePath);
    if (previous == nullptr)
        m_label->clear();
    // The new view is built while the previous one is still m_view; present destroys it only when
    // it returns, so the pointer stays valid for the constructor.
    present(std::make_unique<DocumentView>(m_area, m_label, std::move(document), previous), previous != nullptr);
}

// The new view takes over from the one shown; a new version of the same kind
// keeps the reader's place, anything else starts as its kind starts.
void PictureView::present(std::unique_ptr<ContentView> view, bool keep)
{
    // The place is read before the swap, while the zoom still measures the old content.
    const Place place = keep ? m_zoom.place() : Place();
    // The old view lives until present returns, after the new one is wired and laid out.
    const std::unique_ptr<ContentView> previous = std::exchange(m_view, std::move(view));
    m_zoom.setContent(m_view.get());
    connect(m_view.get(), &ContentView::changed, m_label, qOverload<>(&QWidget::update));
    // Connections to a view end when Qt destroys it. A new natural size changes the layout and
    // what is in view.
    connect(m_view.get(), &ContentView::naturalSizeChanged, this, [this] {
        m_zoom.relayout();
        reportShown();
    });
    connect(m_view.get(), &ContentView::descriptionChanged, this, [this] { emit descriptionChanged(description()); });
    // When the place is kept, the layout follows the new content's size first, so the place is
    // restored against it.
    if (keep) {
        m_zoom.relayout();
        m_zoom.restore(place);
    } else {
        m_zoom.start(m_view->startsFitted());
    }
    reportShown();
    emit descriptionChanged(description());
}

void PictureView::reportShown()
{
    if (m_view)
        m_view->setShown(m_zoom.shown());
}

qreal PictureView::zoom() const
{
    return m_zoom.factor();
}

bool PictureView::isPaused() const
{
    const auto *animation = qobject_cast<const AnimationView *>(m_view.get());
    return animation != nullptr && animation->isPaused();
}

bool PictureView::isSharp() const
{
    // With nothing shown, nothing waits for renders.
    return !m_view || m_view->isSharp();
}

QString PictureView::description() const
{
    return m_view ? m_view->description() : QString();
}

void PictureView::toggleFitToWindow()
{
    m_zoom.setScale(!m_zoom.isFitted(), 1, viewportCentre());
    // The view's renders follow the scale, so each zoom change reports what is shown.
    reportShown();
}

void PictureView::zoomIn()
{
    m_zoom.step(1, viewportCentre());
    reportShown();
}

void PictureView::zoomOut()
{
    m_zoom.step(-1, viewportCentre());
    reportShown();
}

void PictureView::showNaturalSize()
{
    m_zoom.setScale(false, 1, viewportCentre());
    reportShown();
}

bool PictureView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area) {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        // ShortcutOverride comes before KeyPress, and claiming it keeps the key for the page.
        case QEvent::KeyPress:
            // The keys are taken only while the picture page has the focus.
            if (handleKey(static_cast<QKeyEvent *>(event)))
                return true;
            break;
        case QEvent::Resize:
            if (m_view) {
                // Only a fitted factor depends on the viewport's size, but a resize always changes
                // what is in view.
                if (m_zoom.isFitted())
                    m_zoom.relayout();
                reportShown();
            }
            break;
        default:
            break;
        }
    } else if (watched == m_label && m_view) {
        switch (event->type()) {
        case QEvent::Paint:
            paint(static_cast<QPaintEvent *>(event));
            // Consuming the paint keeps the label from drawing its pixmap at natural size over the
            // view's painting.
            return true;
        case QEvent::Wheel:
            if (handleWheel(static_cast<QWheelEvent *>(event)))
                return true;
            break;
        case QEvent::MouseButtonDblClick: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            // The click point in viewport coordinates stays in place while the fit toggles.
            m_zoom.setScale(!m_zoom.isFitted(), 1, m_label->mapTo(m_area->viewport(), mouse->pos()));
            reportShown();
            return true;
        }
        case QEvent::ContextMenu:
            showContextMenu(static_cast<QContextMenuEvent *>(event));
            return true;
        // A new screen or pixel ratio changes how many device pixels 100 % is, so the layout and
        // the renders follow.
        case QEvent::ScreenChangeInternal:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        // Since Qt 6.6 a new ratio on the same screen has an event of its own.
        case QEvent::DevicePixelRatioChange:
#endif
            m_zoom.relayout();
            reportShown();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool PictureView::handleKey(QKeyEvent *event)
{
    if (!m_view)
        return false;
    const KeyAction action = keyAction(event, *m_view);
    if (action == KeyAction::None)
        return false;
    // The override is accepted and claimed with no action; the KeyPress that follows does the
    // work.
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
    case KeyAction::Kind:
        m_view->key(event->key());
        break;
    case KeyAction::None:
        break;
    }
    return true;
}

bool PictureView::handleWheel(QWheelEvent *event)
{
    // Without Control, or with a horizontal wheel only, the event goes on and the scroll area
    // scrolls.
    if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0)
        return false;
    // The zoom centres on the pointer, mapped from the label into the viewport.
    m_zoom.wheel(event->angleDelta().y(), m_label->mapTo(m_area->viewport(), event->position().toPoint()));
    reportShown();
    event->accept();
    return true;
}

void PictureView::paint(const QPaintEvent *event)
{
    const QRectF content = m_zoom.contentRect();
    // Only the part of the exposed area that lies on the content is painted by the view.
    const QRectF exposed = QRectF(event->rect()).intersected(content);
    if (exposed.isEmpty())
        return;
    QPainter painter(m_label);
    m_view->paint(painter, content, exposed);
}

void PictureView::showContextMenu(const QContextMenuEvent *event)
{
    // Made on demand and deleted once closed: the form's tree stays as it is.
    auto *menu = new QMenu(m_label);
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);

    // The fit entry's name comes from the view, such as "Fit to Width" for documents.
    QAction *fit = menu->addAction(menuEntry(m_view->fitName(), QKeySequence(Qt::Key_F)));
    fit->setCheckable(true);
    fit->setChecked(m_zoom.isFitted());
    connect(fit, &QAction::triggered, this, &PictureView::toggleFitToWindow);
    menu->addSeparator();
    const QAction *in = menu->addAction(menuEntry(QStringLiteral("Zoom In"), QKeySequence(Qt::CTRL | Qt::Key_Plus)));
    connect(in, &QAction::triggered, this, &PictureView::zoomIn);
    const QAction *out = menu->addAction(menuEntry(QStringLiteral("Zoom Out"), QKeySequence(Qt::CTRL | Qt::Key_Minus)));
    connect(out, &QAction::triggered, this, &PictureView::zoomOut);
    const QAction *natural
        = menu->addAction(menuEntry(QStringLiteral("Natural Size"), QKeySequence(Qt::CTRL | Qt::Key_0)));
    connect(natural, &QAction::triggered, this, &PictureView::showNaturalSize);
    // The view's own entries come after the common ones; popup returns at once, and the menu
    // deletes itself on hiding.
    m_view->addMenuEntries(menu);
    menu->popup(event->globalPos());
}

QPoint PictureView::viewportCentre() const
{
    // Keys and menu entries zoom around the viewport's centre, since they have no pointer
    // position.
    return m_area->viewport()->rect().center();
}
