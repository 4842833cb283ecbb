#pragma once

#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

class QBrush;
class QImage;
class QMenu;
class QPainter;

// A place in what is shown, kept while zooming and across reloads: a page
// and a point on it, in device pixels at 100 %.
struct Place
{
    int page = 0;
    QPointF offset;
};

// How the content is shown now, in device pixels of the shown content.
struct Shown
{
    qreal factor = 1; // shown device pixels per device pixel at 100 %
    QSize size;
    QRect visible; // the part inside the viewport
    qreal ratio = 1;
};

// One kind of content on the picture page: a still picture, a vector
// picture, a document or an animation. The page zooms, fits and scrolls any
// of them alike through this; each kind knows how its pixels are made.
class ContentView : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Device pixels at 100 %; empty while there is nothing to show yet.
    [[nodiscard]] virtual QSizeF naturalSize() const = 0;
    [[nodiscard]] virtual QSize shownSize(qreal factor) const;
    // The factor that fits the content into the viewport; scrollBar is the
    // width a vertical scroll bar takes when the content is taller.
    [[nodiscard]] virtual qreal fitFactor(QSize available, int scrollBar) const;
    [[nodiscard]] virtual QString fitName() const { return QStringLiteral("Fit to Window"); }
    [[nodiscard]] virtual bool startsFitted() const { return false; }
    [[nodiscard]] virtual Qt::Alignment alignment(Qt::Alignment label) const { return label; }
    [[nodiscard]] virtual Place placeAt(QPointF point, qreal factor) const;
    [[nodiscard]] virtual QPointF pointOf(const Place &place, qreal factor) const;
    // For assistive tools: what is shown, as the end of a sentence.
    [[nodiscard]] virtual QString description() const = 0;
    // False while what is in view waits for pixels drawn at the scale shown.
    [[nodiscard]] virtual bool isSharp() const { return true; }

    virtual void setShown(const Shown &shown) { m_shown = shown; }
    // content is where the label shows it and exposed the part to paint, in
    // the label's coordinates.
    virtual void paint(QPainter &painter, const QRectF &content, const QRectF &exposed) = 0;
    virtual void addMenuEntries(QMenu *menu) { Q_UNUSED(menu) }
    // Keys of the kind's own, beyond zooming; true when taken.
    [[nodiscard]] virtual bool takesKey(int key) const
    {
        Q_UNUSED(key)
        return false;
    }
    virtual void key(int key) { Q_UNUSED(key) }

signals:
    void changed();
    void naturalSizeChanged();
    void descriptionChanged();

protected:
    Shown m_shown;
};

namespace Paint {

// Light in any theme, so that a dark plot on a transparent background stays visible.
[[nodiscard]] QBrush checkerboard(QPointF origin);
// The part of the label a rectangle of shown device pixels covers.
[[nodiscard]] QRectF inLabel(const QRectF &content, const QRectF &shownPart, qreal ratio);
// Gives an image's pixels back on a worker where this was their last holder:
// unmapping hundreds of megabytes takes tens of milliseconds.
void release(QImage &&image);

} // namespace Paint
