#pragma once

#include "picture/pictureview.h"
#include "ui_tamberlo.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPoint>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <QtMath>

// The form's own widgets, built on a bare window with the view on them: the
// Image Watcher page as the window has it, shown and with the focus. Named
// apart from Poppler's own Page and Form, which a test linking it would
// otherwise replace.
struct PageForm : Ui::Tamberlo
{
    explicit PageForm(QMainWindow *window) { setupUi(window); }
};

struct PicturePage
{
    PicturePage()
    {
        form.tabWidget->setCurrentIndex(1);
        window.show();
        form.imageScrollArea->setFocus();
    }

    [[nodiscard]] bool exposed() { return QTest::qWaitForWindowExposed(&window); }
    [[nodiscard]] qreal ratio() const { return label->devicePixelRatioF(); }
    // The page's room for a fitted picture, in device pixels.
    [[nodiscard]] QSize room() const
    {
        const QSize logical = area->maximumViewportSize();
        return {int(logical.width() * ratio()), int(logical.height() * ratio())};
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(area, Qt::Key(key), modifiers);
    }
    // A wheel turned over the label at a point of the viewport.
    void wheel(QPoint inViewport, int delta, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        const QPointF position = label->mapFrom(area->viewport(), inViewport);
        QWheelEvent event(position, label->mapToGlobal(position.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(label, &event);
    }
    // Where the viewport's top left lies in the label, in device pixels.
    [[nodiscard]] QPoint scrolled() const { return {qRound(-label->x() * ratio()), qRound(-label->y() * ratio())}; }

    QMainWindow window;
    PageForm form {&window};
    QScrollArea *const area = form.imageScrollArea;
    QLabel *const label = form.imageLabel;
    PictureView view {area, label};
};

inline QImage shot(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline bool isClose(QRgb pixel, QColor color, int tolerance = 2)
{
    return qAbs(qRed(pixel) - color.red()) <= tolerance && qAbs(qGreen(pixel) - color.green()) <= tolerance
        && qAbs(qBlue(pixel) - color.blue()) <= tolerance;
}

// How many pixels of two images of one size differ by more than tolerance in
// any channel: antialiased edges may differ a little, a blurred line a lot.
inline int differingPixels(const QImage &a, const QImage &b, int tolerance)
{
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    if (first.size() != second.size())
        return first.width() * first.height() + 1;
    int count = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            if (!isClose(first.pixel(x, y), QColor(second.pixel(x, y)), tolerance))
                ++count;
    return count;
}
