#pragma once

#include "contentview.h"

#include <QPoint>
#include <QRectF>
#include <QSize>

class QLabel;
class QScrollArea;

// How the page's content is scaled and where the reader is in it, for every
// kind of content alike: fitted or zoomed in steps, the point under the
// pointer kept while zooming, the place kept across reloads, and never larger
// than a widget can be.
class Zoom
{
public:
    Zoom(QScrollArea *area, QLabel *label);

    void setContent(ContentView *view) { m_view = view; }

    [[nodiscard]] bool isFitted() const { return m_fit; }
    // Shown device pixels per device pixel at 100 %.
    [[nodiscard]] qreal factor() const;
    [[nodiscard]] QSize shownSize() const;
    // Where the label shows the content, in its own coordinates.
    [[nodiscard]] QRectF contentRect() const;
    [[nodiscard]] Shown shown() const;

    // The kind's starting view, at the top left.
    void start(bool fit);
    // Scales the content so that its point under anchor (in the viewport)
    // stays there, as far as the scroll bars reach.
    void setScale(bool fit, qreal factor, QPoint anchor);
    void step(int steps, QPoint anchor);
    // Adds up a wheel's turn; steps once a whole notch is there.
    void wheel(int angleDelta, QPoint anchor);
    // Sizes the label for the content as it is now; the scroll bars keep
    // their values wherever the new size allows.
    void relayout();

    // The place at the viewport's top left, and scrolling back to it.
    [[nodiscard]] Place place() const;
    void restore(const Place &place);

private:
    [[nodiscard]] qreal ratio() const;
    [[nodiscard]] qreal maxFactor() const;
    [[nodiscard]] QPointF toContent(QPointF inViewport) const;
    void scrollBy(QPointF shift);

    QScrollArea *m_area;
    QLabel *m_label;
    ContentView *m_view = nullptr;
    bool m_fit = false;
    qreal m_factor = 1;
    int m_wheelDelta = 0;
};
