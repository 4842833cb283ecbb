#pragma once

#include "contentview.h"

#include <QFutureWatcher>
#include <QImage>

class QLabel;

// A still picture. The label keeps it at its natural size as its pixmap;
// what it shows is painted only where the label is exposed, so that no
// pixmap of the zoomed size is ever built. Smooth downscaled versions are
// made on a worker.
class RasterView : public ContentView
{
    Q_OBJECT

public:
    // The image should already be in a format a pixmap takes over as it is
    // (RGB32, or ARGB32_Premultiplied with alpha), so that showing it does
    // not convert millions of pixels on the GUI thread.
    RasterView(QLabel *label, QImage image, QObject *parent = nullptr);
    ~RasterView() override;

    [[nodiscard]] QSizeF naturalSize() const override { return m_image.size(); }
    [[nodiscard]] QString description() const override;
    void setShown(const Shown &shown) override;
    void paint(QPainter &painter, const QRectF &content, const QRectF &exposed) override;

private:
    void requestSmoothVersion();
    void smoothVersionReady();

    QImage m_image; // shares its pixels with the label's pixmap
    QImage m_smooth;
    // One scaling runs at a time: a zoom that changes while it runs asks
    // again once it has ended.
    QFutureWatcher<QImage> m_scaling;
    bool m_scalingRuns = false;
    QSize m_scalingSize;
};
