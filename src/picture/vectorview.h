#pragma once

#include "contentview.h"
#include "pagerenders.h"

#include <QByteArray>
#include <QFutureWatcher>

#include <memory>

class SvgSource;

// A vector picture (SVG or SVGZ), drawn by Qt's SVG renderer at the scale it
// is shown, on a worker: sharp at every zoom, and at a high zoom only the
// part in view is drawn. Its natural size is its default size, one SVG pixel
// per device pixel.
class VectorView : public ContentView
{
    Q_OBJECT

public:
    // previous: the same file's view before this version, whose size and
    // renders stand in until this one's are there.
    VectorView(QByteArray svg, VectorView *previous, QObject *parent = nullptr);
    ~VectorView() override;

    [[nodiscard]] QSizeF naturalSize() const override { return m_size; }
    [[nodiscard]] QString description() const override;
    [[nodiscard]] bool isSharp() const override { return m_sizeKnown && m_renders.isSharp(); }
    void setShown(const Shown &shown) override;
    void paint(QPainter &painter, const QRectF &content, const QRectF &exposed) override;

private:
    void sizeRead();

    std::shared_ptr<SvgSource> m_source;
    QSize m_size;
    bool m_sizeKnown = false;
    QFutureWatcher<QSize> m_reading;
    PageRenders m_renders;
};
