#pragma once

#include <QImage>
#include <QObject>
#include <QSize>

class QLabel;
class QScrollArea;

// Shows the watched picture on the Image Watcher page, in the form's label
// inside its scroll area, and keeps the reader's view of it across reloads.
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

private:
    QScrollArea *m_area;
    QLabel *m_label;
    QSize m_shownSize;
};
