/*
 * Shows a document as one centred column of pages with a gap above, between, below and beside
 * them, sized from page sizes in points turned into device pixels by the label's DPI. setShown()
 * lays out page tops for the zoom, asks PageRenders for the visible parts of the pages in view and
 * for the neighbouring pages, and tracks the page in view. paint() fills each exposed page white
 * and lets PageRenders draw over it. Renders of every document run on one shared single-thread
 * pool. Scrolling shows a fading page indicator in the viewport.
 */
#include "documentview.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Poppler draws one page of a document at a time; one worker for every
// document also keeps its process-wide state to one thread. The application
// waits for a render under way as it ends.
QThreadPool *renderPool()
{
    // Built on the first call and parented to the application object.
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool(QCoreApplication::instance());
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return pool;
}

constexpr int indicatorShownMs = 1200;
constexpr int indicatorFadeMs = 400;

} // namespace

DocumentView::DocumentView(QScrollArea *area, QLabel *label, Document document, DocumentView *previous, QObject *parent)
    : ContentView(parent)
    , m_area(area)
    , m_label(label)
    , m_document(std::move(document))
    , m_renders(
          [document = m_document](int page, QSize size, QRect region) { return document.render(page, size, region); },
          renderPool())
{
    // expandedTo keeps the larger of each side separately; only the width is used, for the
    // column's width.
    for (int i = 0; i < m_document.pageCount(); ++i)
        m_widest = m_widest.expandedTo(m_document.pageSize(i));
    if (previous != nullptr)
        m_renders.takeStandIns(previous->m_renders);
    // Each finished render is forwarded as changed, asking for a repaint.
    connect(&m_renders, &PageRenders::rendered, this, &ContentView::changed);
    m_indicatorTimer.setSingleShot(true);
    m_indicatorTimer.setInterval(indicatorShownMs);
    connect(&m_indicatorTimer, &QTimer::timeout, this, [this] {
        if (!m_indicator)
            return;
        // Once the indicator has shown for the interval, its opacity animates to 0 and the label
        // hides at the end; DeleteWhenStopped deletes the animation when it stops, also when
        // showIndicator() stops it.
        m_fade = new QPropertyAnimation(m_indicator->graphicsEffect(), "opacity", m_indicator);
        m_fade->setDuration(indicatorFadeMs);
        m_fade->setEndValue(0.0);
        connect(m_fade, &QPropertyAnimation::finished, m_indicator, &QWidget::hide);
        m_fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

DocumentView::~DocumentView()
{
    // The indicator's parent is the scroll area's viewport, not this object, so it is deleted
    // here.
    delete m_indicator;
    // Closing a long document takes a while: the worker that rendered it closes it.
    renderPool()->start([document = std::move(m_document)] {});
}

QSizeF DocumentView::pointScale() const
{
    // A point is 1/72 inch: logical DPI / 72 gives logical pixels per point, times the device
    // pixel ratio, e.g. 96 DPI at ratio 2 gives 2.667 device pixels per point.
    const qreal ratio = m_label->devicePixelRatioF();
    return {m_label->logicalDpiX() / 72.0 * ratio, m_label->logicalDpiY() / 72.0 * ratio};
}

int DocumentView::gapPixels() const
{
    // gap is in logical pixels, e.g. 10 at ratio 1.5 gives 15 device pixels.
    return qRound(gap * m_label->devicePixelRatioF());
}

QSizeF DocumentView::naturalSize() const
{
    if (m_document.isNull())
        return {};
    // Page heights only, without gaps; gaps enter through tops(), so they stay the same number of
    // pixels at any zoom.
    qreal height = 0;
    for (int i = 0; i < m_document.pageCount(); ++i)
        height += m_document.pageSize(i).height();
    const QSizeF scale = pointScale();
    return {m_widest.width() * scale.width(), height * scale.height()};
}

QSize DocumentView::pageSize(int index, qreal factor) const
{
    // Each page is rounded and kept at least one pixel by itself, so tops() may differ by a few
    // pixels from naturalSize() times factor.
    const QSizeF points = m_document.pageSize(index);
    const QSizeF scale = pointScale();
    return {qMax(1, int(std::lround(points.width() * scale.width() * factor))),
            qMax(1, int(std::lround(points.height() * scale.height() * factor)))};
}

QSize DocumentView::shownSize(qreal factor) const
{
    if (m_document.isNull())
        return {};
    // The widest page plus a gap on each side; the height is the last entry of tops(), below the
    // gap after the last page.
    const int widest = qMax(1, int(std::lround(m_widest.width() * pointScale().width() * factor)));
    return {widest + 2 * gapPixels(), tops(factor).back()};
}

std::vector<int> DocumentView::tops(qreal factor) const
{
    const int pages = m_document.pageCount();
    const int between = gapPixels();
    // One top per page plus a final entry one gap below the last page, e.g. gap 10 and pages 100
    // and 200 high give {10, 120, 330}.
    std::vector<int> tops(size_t(pages) + 1);
    int y = between;
    for (int i = 0; i < pages; ++i) {
        tops[size_t(i)] = y;
        y += pageSize(i, factor).height() + between;
    }
    tops[size_t(pages)] = y;
    return tops;
}

QRect DocumentView::pageRect(const std::vector<int> &tops, int index, qreal factor) const
{
    const QSize size = pageSize(index, factor);
    const int width = shownSize(factor).width();
    // Narrower pages are centred; integer division leaves an odd spare pixel on the right.
    return {(width - size.width()) / 2, tops[size_t(index)], size.width(), size.height()};
}

// The page at a height, or the one after a gap.
int DocumentView::pageAt(const std::vector<int> &tops, int y) const
{
    // Searches the page tops without the final entry. With {10, 120, 330} and gap 10: y 5 gives
    // index −1 and so page 0; y 115 lies in the gap below page 0 (bottom 110) and gives page 1; y
    // 400 stays on page 1, the last.
    const auto next = std::upper_bound(tops.begin(), tops.end() - 1, y);
    const int index = int(next - tops.begin()) - 1;
    if (index < 0)
        return 0;
    const int bottom = tops[size_t(index) + 1] - gapPixels();
    return y >= bottom && index + 1 < m_document.pageCount() ? index + 1 : index;
}

qreal DocumentView::fitFactor(QSize available, int scrollBar) const
{
    const QSizeF natural = naturalSize();
    if (natural.isEmpty())
        return 1;
    const int margins = 2 * gapPixels();
    // Fits the column's width less the side gaps, above 100 % as well; a document too tall at that
    // factor gives up the scroll bar's width. The 1e-3 floor keeps the factor positive when the
    // viewport is narrower than the margins.
    const qreal full = (available.width() - margins) / natural.width();
    // Taller than the page, the document leaves room for the scroll bar.
    if (shownSize(full).height() <= available.height())
        return qMax(full, 1e-3);
    return qMax((available.width() - scrollBar - margins) / natural.width(), 1e-3);
}

Qt::Alignment DocumentView::alignment(Qt::Alignment label) const
{
    // Pages hang from the top and are centred across, whatever the label asks.
    Q_UNUSED(label)
    return Qt::AlignHCenter | Qt::AlignTop;
}

// Offsets may lie in the gap above a page or beside it, so that a place
// between pages comes back exactly.
Place DocumentView::placeAt(QPointF point, qreal factor) const
{
    if (m_document.isNull())
        return {};
    const std::vector<int> starts = tops(factor);
    // The page is the one under y, or the next after a gap, so y runs from minus one gap down to
    // the page's height; x is not clamped, keeping points beside a narrow page.
    const int page = pageAt(starts, int(std::floor(point.y())));
    const QRect rect = pageRect(starts, page, factor);
    const qreal height = m_document.pageSize(page).height() * pointScale().height();
    return {page,
            QPointF((point.x() - rect.x()) / factor,
                    qBound(-gapPixels() / factor, (point.y() - rect.y()) / factor, height))};
}

QPointF DocumentView::pointOf(const Place &place, qreal factor) const
{
    if (m_document.isNull())
        return {};
    // A document that lost pages keeps the reader on its last one.
    const int page = qBound(0, place.page, m_document.pageCount() - 1);
    const QRect rect = pageRect(tops(factor), page, factor);
    // Below the page's bottom the offset is clamped to it; a negative one, in the gap above, comes
    // back as is.
    return QPointF(rect.x() + place.offset.x() * factor,
                   rect.y() + qMin(place.offset.y() * factor, qreal(rect.height())));
}

QString DocumentView::description() const
{
    // m_pageInView is zero-based and kept up to date by setShown().
    return QStringLiteral("page %1 of %2 of a document").arg(m_pageInView + 1).arg(m_document.pageCount());
}

void DocumentView::setShown(const Shown &shown)
{
    ContentView::setShown(shown);
    // With no document or nothing shown, m_tops and the render requests stay as they were.
    if (m_document.isNull() || shown.size.isEmpty())
        return;
    m_tops = tops(shown.factor);
    const QRect visible = shown.visible;
    const int first = pageAt(m_tops, visible.top());
    // QRect's bottom is top + height − 1, so an empty rect has it above its top; qMax keeps last
    // at least first.
    const int last = pageAt(m_tops, qMax(visible.top(), visible.bottom()));
    std::vector<PageRenders::Want> wanted;
    for (int page = first; page <= last; ++page) {
        const QRect rect = pageRect(m_tops, page, shown.factor);
        // Only the visible part of each page is asked for, in that page's own coordinates.
        const QRect part = (visible & rect).translated(-rect.topLeft());
        if (!part.isEmpty())
            wanted.push_back({page, rect.size(), part});
    }
    // The pages just above and below, where they exist, follow at full size with an empty region.
    for (const int page : {first - 1, last + 1})
        if (page >= 0 && page < m_document.pageCount())
            wanted.push_back({page, pageSize(page, shown.factor), QRect()});
    m_renders.want(std::move(wanted));

    // The page under the viewport's centre line is the one in view; the description changes only
    // when it does.
    const int inView = pageAt(m_tops, visible.center().y());
    if (inView != m_pageInView) {
        m_pageInView = inView;
        emit descriptionChanged();
    }
    if (visible.topLeft() != m_visibleAt) {
        // (−1, −1) counts as no position seen yet, so no indicator then; each later move of the
        // visible part shows it.
        if (m_visibleAt != QPoint(-1, -1))
            showIndicator();
        m_visibleAt = visible.topLeft();
    }
}

// "3 / 12" in the viewport's corner while the reader scrolls, fading after a
// moment. It is not part of the label, so that nothing scrolls with it.
void DocumentView::showIndicator()
{
    if (m_document.pageCount() < 2)
        return;
    if (!m_indicator) {
        // Made once, on the viewport rather than the label, and lets mouse events through; the
        // fade animates its opacity effect.
        m_indicator = new QLabel(m_area->viewport());
        m_indicator->setObjectName(QStringLiteral("pageIndicator"));
        m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_indicator->setAutoFillBackground(true);
        m_indicator->setBackgroundRole(QPalette::ToolTipBase);
        m_indicator->setForegroundRole(QPalette::ToolTipText);
        m_indicator->setMargin(4);
        m_indicator->setGraphicsEffect(new QGraphicsOpacityEffect(m_indicator));
    }
    // Stopping a running fade deletes it; opacity goes back to full and the timer restarts, so
    // each scroll gives a full interval.
    if (m_fade)
        m_fade->stop();
    m_indicator->setText(QStringLiteral("%1 / %2").arg(m_pageInView + 1).arg(m_document.pageCount()));
    m_indicator->adjustSize();
    const QSize room = m_area->viewport()->size();
    // A gap from the viewport's bottom-right corner, in logical pixels as widgets are placed.
    m_indicator->move(room.width() - m_indicator->width() - gap, room.height() - m_indicator->height() - gap);
    static_cast<QGraphicsOpacityEffect *>(m_indicator->graphicsEffect())->setOpacity(1);
    m_indicator->show();
    m_indicator->raise();
    m_indicatorTimer.start();
}

void DocumentView::paint(QPainter &painter, const QRectF &content, const QRectF &exposed)
{
    // Nothing is laid out until setShown() fills m_tops.
    if (m_tops.empty())
        return;
    const qreal ratio = m_shown.ratio;
    // The exposed part in shown device pixels; floor and ceil widen it to whole pixel rows when
    // picking pages.
    const QRectF inContent((exposed.topLeft() - content.topLeft()) * ratio, exposed.size() * ratio);
    const int first = pageAt(m_tops, int(std::floor(inContent.top())));
    const int last = pageAt(m_tops, int(std::ceil(inContent.bottom())));
    for (int page = first; page <= last; ++page) {
        const QRect rect = pageRect(m_tops, page, m_shown.factor);
        const QRectF target = Paint::inLabel(content, rect, ratio);
        const QRectF part = target.intersected(exposed);
        if (part.isEmpty())
            continue;
        // White goes down first, then m_renders paints over it.
        painter.fillRect(part, Qt::white);
        m_renders.paint(painter, page, rect.size(), target, part);
    }
}
