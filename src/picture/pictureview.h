#pragma once

#include "load/documentreader.h"
#include "zoom.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

class ContentView;
class QContextMenuEvent;
class QKeyEvent;
class QLabel;
class QPaintEvent;
class QScrollArea;
class QWheelEvent;

// The Image Watcher page: shows the watched file's still picture, vector
// picture, animation or document in the form's label inside its scroll area,
// and keeps the reader's view of it across reloads.
//
// Each kind has a view of its own behind one interface; the page routes the
// window's calls, the keys, the wheel and the menu to the kind shown, and
// zooms, fits and scrolls every kind alike. samePath: it is a new version of
// what was shown before, so fit, zoom and the reader's place are kept;
// otherwise the kind starts afresh (pictures at their natural size,
// documents fitted to the width), at the top.
class PictureView : public QObject
{
    Q_OBJECT

public:
    PictureView(QScrollArea *area, QLabel *label, QObject *parent = nullptr);
    ~PictureView() override;

    // A decoded still picture, in a format a pixmap takes over as it is (RGB32,
    // or ARGB32_Premultiplied with alpha).
    void show(QImage image, bool samePath);
    // The bytes of a valid SVG or SVGZ file, drawn sharp at every zoom.
    void showVector(QByteArray svg, bool samePath);
    // The bytes of an animated picture and its format as QImageReader names
    // it; plays with the file's own delays and loop count, Space pausing.
    void showAnimation(QByteArray bytes, QByteArray format, bool samePath);
    // An opened document, every page one under the other.
    void showDocument(Document document, bool samePath);

    // Shown device pixels per device pixel at 100 %.
    [[nodiscard]] qreal zoom() const;
    [[nodiscard]] bool fitsToWindow() const { return m_zoom.isFitted(); }
    // Whether an animation is shown and paused.
    [[nodiscard]] bool isPaused() const;
    // False while what is in view still waits for its renders at the scale
    // shown: a document's pages, a vector picture.
    [[nodiscard]] bool isSharp() const;
    // What is shown, for assistive tools, as the end of a sentence: "a
    // picture of 800 by 600 pixels", "page 3 of 12 of a document"; empty
    // while nothing is shown.
    [[nodiscard]] QString description() const;

public slots:
    void toggleFitToWindow();
    void zoomIn();
    void zoomOut();
    void showNaturalSize();

signals:
    void descriptionChanged(const QString &description);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    template<class Kind> [[nodiscard]] Kind *shownKind(bool samePath) const;
    void present(std::unique_ptr<ContentView> view, bool keep);
    void reportShown();

    [[nodiscard]] bool handleKey(QKeyEvent *event);
    [[nodiscard]] bool handleWheel(QWheelEvent *event);
    void paint(const QPaintEvent *event);
    void showContextMenu(const QContextMenuEvent *event);
    [[nodiscard]] QPoint viewportCentre() const;

    QScrollArea *m_area;
    QLabel *m_label;
    std::unique_ptr<ContentView> m_view;
    Zoom m_zoom;
};
