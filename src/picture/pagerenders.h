#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <functional>
#include <map>
#include <vector>

class QPainter;
class QThreadPool;

// Renders of pages drawn from vectors at the scale they are shown, made one
// at a time on a worker: each page in or near view whole, up to a size, and
// where a page is shown larger, the part of it in view. Renders of pages out
// of view are dropped, so that memory does not grow with the page count; until
// a new render arrives, the one before stands in, scaled.
class PageRenders : public QObject
{
    Q_OBJECT

public:
    // Runs on a worker, one call at a time: the part region of a page shown at size.
    using Renderer = std::function<QImage(int page, QSize size, QRect region)>;

    // A page wanted, in device pixels of the page as shown; visible is empty
    // for a page next to the view.
    struct Want
    {
        int page = 0;
        QSize size;
        QRect visible;
    };

    PageRenders(Renderer renderer, QThreadPool *pool, QObject *parent = nullptr);
    ~PageRenders() override;

    // Another's renders stand in until this one's own arrive.
    void takeStandIns(PageRenders &previous);
    // The pages wanted now, the most wanted first.
    void want(std::vector<Want> wanted);
    // Paints what there is of a page shown at size in target, as far as it
    // lies in exposed; false where there is nothing yet.
    bool paint(QPainter &painter, int page, QSize size, const QRectF &target, const QRectF &exposed) const;
    // Whether every page in view has its own render at the size it is shown
    // (of the part in view, where it is larger than a whole render).
    [[nodiscard]] bool isSharp() const;

signals:
    void rendered();

private:
    struct Render
    {
        QImage image;
        QSize size;
        QRect region;
        bool standIn = false;
    };
    struct Job
    {
        int page = -1;
        QSize size;
        QRect region;
    };

    [[nodiscard]] Job nextJob() const;
    void runNext();
    void finished();

    Renderer m_renderer;
    QThreadPool *m_pool;
    std::vector<Want> m_wanted;
    std::map<int, std::vector<Render>> m_renders;
    QFutureWatcher<QImage> m_watcher;
    Job m_running;
};
