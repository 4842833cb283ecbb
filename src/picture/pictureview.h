#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRectF>
#include <QSize>

class QContextMenuEvent;
class QKeyEvent;
class QLabel;
class QPaintEvent;
class QScrollArea;
class QWheelEvent;

// Shows the watched picture on the Image Watcher page, in the form's label
// inside its scroll area, and keeps the reader's view of it across reloads.
//
// The picture is shown at its natural size (one picture pixel per device
// pixel), fitted to the page, or zoomed in steps. The label keeps the picture
// at its natural size as its pixmap; what it shows is painted here, only
// where the label is exposed, so that no pixmap of the zoomed size is ever
// built. Smooth downscaled versions are made on a worker thread.
class PictureView : public QObject
{
    Q_OBJECT

public:
    PictureView(QScrollArea *area, QLabel *label, QObject *parent = nullptr);

    // Shows a decoded picture. samePath: it is a new version of the picture
    // shown before, so the reader's view of it is kept where it still fits.
    // The image should already be in a format a pixmap takes over as it is
    // (RGB32, or ARGB32_Premultiplied with alpha), so that showing it does
    // not convert millions of pixels on the GUI thread.
    void show(QImage image, bool samePath);

    // Device pixels per picture pixel as the picture is shown now.
    [[nodiscard]] qreal zoom() const;
    [[nodiscard]] bool fitsToWindow() const { return m_fit; }

public slots:
    void toggleFitToWindow();
    void zoomIn();
    void zoomOut();
    void showNaturalSize();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setScale(bool fit, qreal factor, QPoint anchor);
    void step(int steps, QPoint anchor);
    void updateLayout();
    void requestSmoothVersion();
    void smoothVersionReady();

    [[nodiscard]] bool handleKey(QKeyEvent *event);
    [[nodiscard]] bool handleWheel(QWheelEvent *event);
    void paint(const QPaintEvent *event);
    void showContextMenu(const QContextMenuEvent *event);

    [[nodiscard]] qreal devicePixelRatio() const;
    [[nodiscard]] QSize shownSize() const;
    [[nodiscard]] QRectF pictureRect() const;
    [[nodiscard]] QPoint viewportCentre() const;

    QScrollArea *m_area;
    QLabel *m_label;
    QImage m_image; // shares its pixels with the label's pixmap

    bool m_fit = false;
    qreal m_factor = 1; // device pixels per picture pixel, when not fitted
    int m_wheelDelta = 0;

    // Each picture shown gets a new generation, so that a smooth version
    // made of an earlier one is never shown.
    quint64 m_generation = 0;
    QImage m_smooth;
    quint64 m_smoothGeneration = 0;
    QFutureWatcher<QImage> m_scaling;
    bool m_scalingRuns = false;
    quint64 m_scalingGeneration = 0;
    QSize m_scalingSize;
};
