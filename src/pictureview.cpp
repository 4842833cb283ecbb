/*
 * Shows a decoded picture as the label's pixmap and remembers its size, so a reload of the same
 * file keeps the reader's view.
 */
#include "pictureview.h"

#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>

#include <utility>

PictureView::PictureView(QScrollArea *area, QLabel *label, QObject *parent)
    : QObject(parent)
    , m_area(area)
    , m_label(label)
{ }

void PictureView::show(QImage image, bool samePath)
{
    const QSize size = image.size();
    m_label->setPixmap(QPixmap::fromImage(std::move(image), Qt::NoOpaqueDetection));
    // Another file, or a new size, starts at the top left.
    if (!samePath || size != m_shownSize) {
        m_area->horizontalScrollBar()->setValue(0);
        m_area->verticalScrollBar()->setValue(0);
    }
    m_shownSize = size;
}
