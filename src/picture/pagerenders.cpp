#include "pagerenders.h"

#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

// A page is rendered whole up to this many pixels; shown larger, a smaller
// whole render stands under a sharp render of the part in view.
constexpr qint64 wholeLimit = qint64(4) << 20;

QSize wholeSize(QSize size)
{
    const qint64 area = qint64(size.width()) * size.height();
    if (area <= wholeLimit)
        return size;
    const qreal scale = std::sqrt(qreal(wholeLimit) / area);
    return {qMax(1, int(size.width() * scale)), qMax(1, int(size.height() * scale))};
}

// The part in view and as much again around it, for scrolling a little.
QRect detailRegion(QRect visible, QSize size)
{
    const int dx = visible.width() / 2;
    const int dy = visible.height() / 2;
    return visible.adjusted(-dx, -dy, dx, dy) & QRect(QPoint(0, 0), size);
}

} // namespace

PageRenders::PageRenders(Renderer renderer, QThreadPool *pool, QObject *parent)
    : QObject(parent)
    , m_renderer(std::move(renderer))
    , m_pool(pool)
{
    connect(&m_watcher, &QFutureWatcher<QImage>::finished, this, &PageRenders::finished);
}

PageRenders::~PageRenders()
{
    // What the renderer holds (a whole document, a parsed picture) may take a
    // while to close: the worker lets go of it.
    m_pool->start([renderer = std::move(m_renderer)] {});
}

void PageRenders::takeStandIns(PageRenders &previous)
{
    for (auto &[page, renders] : previous.m_renders) {
        for (Render &render : renders) {
            render.standIn = true;
            m_renders[page].push_back(std::move(render));
        }
    }
    previous.m_renders.clear();
}

void PageRenders::want(std::vector<Want> wanted)
{
    m_wanted = std::move(wanted);
    for (auto it = m_renders.begin(); it != m_renders.end();) {
        const bool kept = std::any_of(m_wanted.begin(), m_wanted.end(),
                                      [page = it->first](const Want &want) { return want.page == page; });
        it = kept ? std::next(it) : m_renders.erase(it);
    }
    runNext();
}

// What is shown first is rendered first: a page in view with nothing to show,
// then the sharp parts in view, then whole pages in view, then their neighbours.
PageRenders::Job PageRenders::nextJob() const
{
    const auto find = [this](int page) {
        const auto it = m_renders.find(page);
        return it == m_renders.end() ? nullptr : &it->second;
    };
    const auto hasWhole = [&](const Want &want) {
        const auto *renders = find(want.page);
        const QSize whole = wholeSize(want.size);
        return renders != nullptr && std::any_of(renders->begin(), renders->end(), [&](const Render &render) {
                   return !render.standIn && render.size == whole && render.region == QRect(QPoint(0, 0), whole);
               });
    };
    const auto hasDetail = [&](const Want &want) {
        const auto *renders = find(want.page);
        return renders != nullptr && std::any_of(renders->begin(), renders->end(), [&](const Render &render) {
                   return !render.standIn && render.size == want.size && render.region.contains(want.visible);
               });
    };
    const auto whole = [](const Want &want) {
        const QSize size = wholeSize(want.size);
        return Job {want.page, size, QRect(QPoint(0, 0), size)};
    };
    for (const Want &want : m_wanted)
        if (!want.visible.isEmpty() && find(want.page) == nullptr)
            return whole(want);
    for (const Want &want : m_wanted)
        if (!want.visible.isEmpty() && wholeSize(want.size) != want.size && !hasDetail(want))
            return {want.page, want.size, detailRegion(want.visible, want.size)};
    for (const Want &want : m_wanted)
        if (!want.visible.isEmpty() && !hasWhole(want))
            return whole(want);
    for (const Want &want : m_wanted)
        if (want.visible.isEmpty() && !hasWhole(want))
            return whole(want);
    return {};
}

void PageRenders::runNext()
{
    if (m_watcher.isRunning() || m_running.page >= 0)
        return;
    const Job job = nextJob();
    if (job.page < 0 || job.region.isEmpty())
        return;
    m_running = job;
    // The task owns what it needs and never touches this object, which may
    // be gone before it ends.
    m_watcher.setFuture(
        QtConcurrent::run(m_pool, [renderer = m_renderer, job] { return renderer(job.page, job.size, job.region); }));
}

void PageRenders::finished()
{
    const Job job = std::exchange(m_running, Job());
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QImage image = m_watcher.future().takeResult();
#else
    QImage image = m_watcher.result();
#endif
    const bool wanted
        = std::any_of(m_wanted.begin(), m_wanted.end(), [&](const Want &want) { return want.page == job.page; });
    if (wanted) {
        std::vector<Render> &renders = m_renders[job.page];
        const bool whole = job.region == QRect(QPoint(0, 0), job.size);
        // A new whole render replaces every other whole one and the stand-ins;
        // a new part replaces the parts before.
        renders.erase(std::remove_if(renders.begin(), renders.end(),
                                     [&](const Render &render) {
                                         const bool renderWhole = render.region == QRect(QPoint(0, 0), render.size);
                                         return render.standIn || renderWhole == whole;
                                     }),
                      renders.end());
        // A page that cannot be drawn is still done with: a null image marks it.
        renders.push_back({std::move(image), job.size, job.region, false});
        emit rendered();
    }
    runNext();
}

bool PageRenders::isSharp() const
{
    return std::all_of(m_wanted.begin(), m_wanted.end(), [this](const Want &want) {
        if (want.visible.isEmpty())
            return true;
        const auto it = m_renders.find(want.page);
        if (it == m_renders.end())
            return false;
        const bool whole = wholeSize(want.size) == want.size;
        return std::any_of(it->second.begin(), it->second.end(), [&](const Render &render) {
            return !render.standIn && render.size == want.size
                && render.region.contains(whole ? QRect(QPoint(0, 0), want.size) : want.visible);
        });
    });
}

bool PageRenders::paint(QPainter &painter, int page, QSize size, const QRectF &target, const QRectF &exposed) const
{
    const auto it = m_renders.find(page);
    if (it == m_renders.end())
        return false;
    // Stand-ins first, then the coarser renders under the sharper ones.
    std::vector<const Render *> order;
    for (const Render &render : it->second)
        if (!render.image.isNull())
            order.push_back(&render);
    std::stable_sort(order.begin(), order.end(), [](const Render *a, const Render *b) {
        if (a->standIn != b->standIn)
            return a->standIn;
        return a->size.width() < b->size.width();
    });
    bool painted = false;
    for (const Render *render : order) {
        const qreal scaleX = target.width() / render->size.width();
        const qreal scaleY = target.height() / render->size.height();
        const QRectF covered(target.left() + render->region.left() * scaleX,
                             target.top() + render->region.top() * scaleY, render->region.width() * scaleX,
                             render->region.height() * scaleY);
        const QRectF part = covered.intersected(exposed);
        if (part.isEmpty())
            continue;
        // Only the render's pixels under the exposed part, with one more around them.
        const QRect source = QRectF((part.left() - covered.left()) / scaleX, (part.top() - covered.top()) / scaleY,
                                    part.width() / scaleX, part.height() / scaleY)
                                 .toAlignedRect()
                                 .adjusted(-1, -1, 1, 1)
                                 .intersected(render->image.rect());
        const QRectF to(covered.left() + source.left() * scaleX, covered.top() + source.top() * scaleY,
                        source.width() * scaleX, source.height() * scaleY);
        painter.save();
        painter.setClipRect(part, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, render->size != size);
        painter.drawImage(to, render->image, source);
        painter.restore();
        painted = true;
    }
    return painted;
}
