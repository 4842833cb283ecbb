/*
 * Tests the picture view: natural size, one-to-one pixels, fit to window, zoom steps, filtering,
 * what a reload keeps, the checkerboard and the widget size limit. Most tests use a PicturePage
 * harness, passing images to view.show() or showVector() and driving it with key() and wheel().
 * The second argument of show() is false for a new file and true for a reload of the same path.
 * The helper images carry meaning in their pixels: a solid colour, coordinates encoded in colour,
 * or one-pixel stripes. shownRect finds where that colour lands in a device-pixel shot. The last
 * two tests use the real Tamberlo window, which loads on its own and needs polling.
 */
#include "application.h"
#include "picturepage.h"
#include "tamberlo.h"
#include "testfiles.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>

namespace {

// The colour shownRect searches for by default; the vector picture in the size-limit test fills
// with the same rgb(200,40,120).
const QColor pictureColor(200, 40, 120);

QImage solid(QSize size, QColor color = pictureColor)
{
    // RGB32 is opaque, so no checkerboard shows through and every shown pixel has the searched
    // colour.
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Each pixel's colour tells where it is: red and green the low bits of x and
// y, blue their high bits.
QImage coordinates(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x >> 8) | (y >> 8) << 4));
    return image;
}

QPoint coordinatesOf(QRgb pixel)
{
    return {qRed(pixel) | (qBlue(pixel) & 0x0f) << 8, qGreen(pixel) | (qBlue(pixel) >> 4) << 8};
}

// One-pixel black and white columns: any filtering shows as grey.
QImage stripes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return image;
}

// Where the label shows a colour, in device pixels: the picture's place and size.
QRect shownRect(QLabel *label, QColor color = pictureColor)
{
    const QImage image = shot(label);
    // The bounds start inverted so that the first match sets all four; if nothing matches, right
    // stays -1 and an empty QRect is returned.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (isClose(line[x], color)) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    // The two-point QRect constructor is inclusive, so a run from x = 0 to 39 gives a width of 40.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QSize scaled(QSize size, qreal factor)
{
    // Each side is rounded on its own; 240 by 180 at 2/3 gives 160 by 120.
    return {qRound(size.width() * factor), qRound(size.height() * factor)};
}

bool isAbout(QSize size, QSize expected)
{
    // Allows one pixel either way for rounding in the view's scaling.
    return qAbs(size.width() - expected.width()) <= 1 && qAbs(size.height() - expected.height()) <= 1;
}

// Steps a reader takes, written as "Ctrl++", "Ctrl+=", "Ctrl+-", "Ctrl+0",
// "keypad Ctrl++", "F", "wheel 120" (with Ctrl) or "plain wheel 120".
void perform(PicturePage &page, const QString &action)
{
    // Wheel steps act at the viewport's centre.
    const QPoint centre = page.area->viewport()->rect().center();
    if (action == QLatin1String("Ctrl++"))
        page.key(Qt::Key_Plus, Qt::ControlModifier);
    else if (action == QLatin1String("Ctrl+="))
        page.key(Qt::Key_Equal, Qt::ControlModifier);
    else if (action == QLatin1String("Ctrl+-"))
        page.key(Qt::Key_Minus, Qt::ControlModifier);
    else if (action == QLatin1String("Ctrl+0"))
        page.key(Qt::Key_0, Qt::ControlModifier);
    else if (action == QLatin1String("keypad Ctrl++"))
        page.key(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    else if (action == QLatin1String("F"))
        page.key(Qt::Key_F);
    else if (action.startsWith(QLatin1String("wheel ")))
        page.wheel(centre, action.mid(6).toInt());
    else if (action.startsWith(QLatin1String("plain wheel ")))
        page.wheel(centre, action.mid(12).toInt(), Qt::NoModifier);
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + action));
}

} // namespace

class TestPicture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void naturalSizeByDefaultAndForANewPath_data();
    void naturalSizeByDefaultAndForANewPath();
    void onePicturePixelPerScreenPixel();
    void fitScalesDownNotUp_data();
    void fitScalesDownNotUp();
    void fitToggles_data();
    void fitToggles();
    void fitFollowsTheWindowSize();
    void zoomSteps_data();
    void zoomSteps();
    void wheelZoomKeepsThePointUnderThePointer();
    void filtering_data();
    void filtering();
    void keptAcrossReloadsOfTheSamePath_data();
    void keptAcrossReloadsOfTheSamePath();
    void checkerboardUnderTransparentPictures();
    void destroyedWhileScaling();
    void zoomStopsAtTheWidgetSizeLimit_data();
    void zoomStopsAtTheWidgetSizeLimit();

    void watchedPictureKeepsItsZoom();
    void keysOfTheTextPageAreLeftAlone();
};

void TestPicture::initTestCase()
{
    setUpApplication();
    // The scaled run must really run on a scaled screen.
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    if (!factor.isEmpty()) {
        PicturePage page;
        // page.ratio() is the device pixel ratio the later tests scale logical coordinates with.
        QCOMPARE(page.ratio(), factor.toDouble());
    }
}

void TestPicture::naturalSizeByDefaultAndForANewPath_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("smaller than the page") << QSize(40, 30);
    QTest::newRow("larger than the page") << QSize(1200, 900);
    QTest::newRow("wide") << QSize(2000, 50);
}

void TestPicture::naturalSizeByDefaultAndForANewPath()
{
    QFETCH(QSize, size);

    PicturePage page;
    QVERIFY(page.exposed());
    page.view.show(solid(size), false);
    QCOMPARE(page.view.zoom(), 1.0);
    QVERIFY(!page.view.fitsToWindow());
    QRect shown = shownRect(page.label);
    QCOMPARE(shown.size(), size);
    // Even a picture smaller than the page starts at the left edge.
    QCOMPARE(shown.left(), 0);

    // Zoomed and scrolled, then another file: natural size again, at the top left.
    page.key(Qt::Key_Plus, Qt::ControlModifier);
    page.key(Qt::Key_Plus, Qt::ControlModifier);
    // Two zoom-in steps go 1 to 1.5 to 2.
    QCOMPARE(page.view.zoom(), 2.0);
    page.area->horizontalScrollBar()->setValue(page.area->horizontalScrollBar()->maximum());
    page.area->verticalScrollBar()->setValue(page.area->verticalScrollBar()->maximum());
    // A picture of a different size under false counts as another file, so zoom, fit and both
    // scroll positions reset.
    page.view.show(solid(size + QSize(3, 1)), false);
    QCOMPARE(page.view.zoom(), 1.0);
    QVERIFY(!page.view.fitsToWindow());
    shown = shownRect(page.label);
    QCOMPARE(shown.size(), size + QSize(3, 1));
    QCOMPARE(shown.left(), 0);
    QCOMPARE(page.area->horizontalScrollBar()->value(), 0);
    QCOMPARE(page.area->verticalScrollBar()->value(), 0);
    // The label still holds the picture at its natural size.
    QCOMPARE(TestFiles::pixmapOf(page.label).size(), size + QSize(3, 1));
}

void TestPicture::onePicturePixelPerScreenPixel()
{
    // Larger than the page, so that it starts at the viewport's corner.
    QImage noise(1000, 800, QImage::Format_RGB32);
    // A fixed seed gives the same noise on every run; OR-ing in 0xff000000 makes each pixel
    // opaque.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xff000000);

    PicturePage page;
    QVERIFY(page.exposed());
    page.view.show(noise, false);
    // Compares each device pixel of the viewport with the picture pixel at the same coordinates,
    // which holds only at zoom 1 with both scroll positions at 0.
    const auto matches = [&] {
        const QImage screen = shot(page.area->viewport());
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                if (screen.pixel(x, y) != noise.pixel(x, y))
                    return false;
        return true;
    };
    QVERIFY(matches());

    // And again after a round through other sizes.
    page.key(Qt::Key_Minus, Qt::ControlModifier);
    page.key(Qt::Key_F);
    page.key(Qt::Key_0, Qt::ControlModifier);
    page.area->horizontalScrollBar()->setValue(0);
    page.area->verticalScrollBar()->setValue(0);
    QVERIFY(matches());
}

void TestPicture::fitScalesDownNotUp_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("scaledDown");
    QTest::newRow("larger than the page") << QSize(1600, 1200) << true;
    QTest::newRow("wide") << QSize(3000, 200) << true;
    QTest::newRow("tall") << QSize(200, 3000) << true;
    QTest::newRow("smaller than the page") << QSize(40, 30) << false;
}

void TestPicture::fitScalesDownNotUp()
{
    QFETCH(QSize, size);
    QFETCH(bool, scaledDown);

    PicturePage page;
    QVERIFY(page.exposed());
    page.view.show(solid(size), false);
    page.key(Qt::Key_F);
    QVERIFY(page.view.fitsToWindow());

    const QSize shown = shownRect(page.label).size();
    const QSize room = page.room();
    if (!scaledDown) {
        QCOMPARE(shown, size);
        QCOMPARE(page.view.zoom(), 1.0);
        return;
    }
    // The fitted picture must fit the room and fill it, within one pixel, on at least one side.
    QVERIFY2(shown.width() <= room.width() && shown.height() <= room.height(), "the picture fits");
    QVERIFY2(shown.width() >= room.width() - 1 || shown.height() >= room.height() - 1, "and fills one side");
    const qreal aspect = qreal(size.width()) / size.height();
    // The aspect ratio may drift by less than 5 % from rounding the shorter side; for 3000 by 200
    // that side is only a few pixels.
    QVERIFY(qAbs(qreal(shown.width()) / shown.height() - aspect) / aspect < 0.05);
    // Fitted, nothing remains to scroll, and the bars settle asynchronously.
    QTRY_COMPARE(page.area->horizontalScrollBar()->maximum(), 0);
    QTRY_COMPARE(page.area->verticalScrollBar()->maximum(), 0);
}

void TestPicture::fitToggles_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("key F") << "key";
    QTest::newRow("double click") << "double click";
    QTest::newRow("context menu") << "menu";
}

void TestPicture::fitToggles()
{
    QFETCH(QString, how);

    PicturePage page;
    QVERIFY(page.exposed());
    const QSize natural(1600, 1200);
    page.view.show(solid(natural), false);

    // expectedBefore is checked only on the menu path, as the Fit action's check state before it
    // is triggered.
    const auto toggle = [&](bool expectedBefore) {
        if (how == QLatin1String("key")) {
            page.key(Qt::Key_F);
        } else if (how == QLatin1String("double click")) {
            QTest::mouseDClick(page.label, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        } else {
            const QPoint at(30, 30);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, page.label->mapToGlobal(at));
            QCoreApplication::sendEvent(page.label, &event);
            QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
            QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QAction *fit = nullptr;
            // The last action whose text starts with "Fit to Window" is taken.
            for (QAction *action : menu->actions())
                if (action->text().startsWith(QLatin1String("Fit to Window")))
                    fit = action;
            QVERIFY(fit);
            QVERIFY(fit->isCheckable());
            QCOMPARE(fit->isChecked(), expectedBefore);
            // Making the action active and pressing Return triggers it as a user would.
            menu->setActiveAction(fit);
            QTest::keyClick(menu, Qt::Key_Return);
            // Gone once closed: nothing is left in the form's tree.
            QTRY_VERIFY(menu.isNull());
        }
    };

    toggle(false);
    QTRY_VERIFY(page.view.fitsToWindow());
    const QSize fitted = shownRect(page.label).size();
    QVERIFY(fitted.width() < natural.width());
    toggle(true);
    QTRY_VERIFY(!page.view.fitsToWindow());
    // Leaving fit always returns to 100 %, not to the zoom from before fitting.
    QCOMPARE(page.view.zoom(), 1.0);
    QCOMPARE(shownRect(page.label).size(), natural);
}

void TestPicture::fitFollowsTheWindowSize()
{
    PicturePage page;
    page.window.resize(500, 400);
    QVERIFY(page.exposed());
    const QSize natural(1600, 1200);
    page.view.show(solid(natural), false);
    page.key(Qt::Key_F);
    const QSize before = shownRect(page.label).size();

    page.window.resize(700, 600);
    // The refit after a resize is polled, since it follows the resize events.
    QTRY_VERIFY(shownRect(page.label).width() > before.width());
    QSize shown = shownRect(page.label).size();
    QVERIFY(shown.width() <= page.room().width() && shown.height() <= page.room().height());

    page.window.resize(300, 250);
    QTRY_VERIFY(shownRect(page.label).width() < before.width());
    shown = shownRect(page.label).size();
    QVERIFY(shown.width() <= page.room().width() && shown.height() <= page.room().height());
    QVERIFY(page.view.fitsToWindow());
}

void TestPicture::zoomSteps_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<qreal>("zoom");

    // The zoom ladder these rows walk: 1/32 … 0.5, 2/3, 1, 1.5, 2, 3.
    QTest::newRow("Ctrl+Plus") << QStringList {"Ctrl++"} << 1.5;
    QTest::newRow("twice") << QStringList {"Ctrl++", "Ctrl++"} << 2.0;
    QTest::newRow("three times") << QStringList {"Ctrl++", "Ctrl++", "Ctrl++"} << 3.0;
    QTest::newRow("Ctrl+= as on keys without a plus") << QStringList {"Ctrl+="} << 1.5;
    QTest::newRow("keypad plus") << QStringList {"keypad Ctrl++"} << 1.5;
    QTest::newRow("Ctrl+Minus") << QStringList {"Ctrl+-"} << 2.0 / 3;
    QTest::newRow("out twice") << QStringList {"Ctrl+-", "Ctrl+-"} << 0.5;
    QTest::newRow("in, in, out") << QStringList {"Ctrl++", "Ctrl++", "Ctrl+-"} << 1.5;
    QTest::newRow("Ctrl+0 after zooming in") << QStringList {"Ctrl++", "Ctrl++", "Ctrl+0"} << 1.0;
    QTest::newRow("Ctrl+0 after zooming out") << QStringList {"Ctrl+-", "Ctrl+0"} << 1.0;
    QTest::newRow("Ctrl+0 after fitting") << QStringList {"F", "Ctrl+0"} << 1.0;
    QTest::newRow("wheel up a notch") << QStringList {"wheel 120"} << 1.5;
    // -240 is two notches at once: 1 to 2/3 to 0.5.
    QTest::newRow("wheel down two notches at once") << QStringList {"wheel -240"} << 0.5;
    // Wheel deltas add up: 60 + 60 makes one 120 notch.
    QTest::newRow("half notches add up") << QStringList {"wheel 60", "wheel 60"} << 1.5;
    QTest::newRow("a half notch does nothing yet") << QStringList {"wheel 60"} << 1.0;
    QTest::newRow("wheel without Ctrl does not zoom") << QStringList {"plain wheel 120"} << 1.0;
    QStringList farOut;
    for (int i = 0; i < 30; ++i)
        farOut << QStringLiteral("Ctrl+-");
    // Thirty steps out stop at the lowest zoom, 1/32.
    QTest::newRow("the far end holds") << farOut << 1.0 / 32;
}

void TestPicture::zoomSteps()
{
    QFETCH(QStringList, steps);
    QFETCH(qreal, zoom);

    PicturePage page;
    QVERIFY(page.exposed());
    const QSize natural(240, 180);
    page.view.show(solid(natural), false);
    for (const QString &step : steps)
        perform(page, step);
    // qFuzzyCompare, because 2/3 and 1/32 are not reached exactly in floating point.
    QVERIFY(qFuzzyCompare(page.view.zoom(), zoom));
    QVERIFY(!page.view.fitsToWindow());
    const QSize shown = shownRect(page.label).size();
    // expandedTo keeps the expected size at least 1 by 1; at 1/32, 240 by 180 gives 8 by 6 (7.5
    // and 5.625 rounded).
    QVERIFY2(isAbout(shown, scaled(natural, zoom).expandedTo(QSize(1, 1))),
             qPrintable(QStringLiteral("shown %1 x %2").arg(shown.width()).arg(shown.height())));
}

void TestPicture::wheelZoomKeepsThePointUnderThePointer()
{
    PicturePage page;
    QVERIFY(page.exposed());
    page.view.show(coordinates(QSize(600, 400)), false);
    // 300 % shows each picture pixel as a crisp square, so that its colour names it.
    for (int i = 0; i < 3; ++i)
        page.key(Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(page.view.zoom(), 3.0);
    QVERIFY(page.area->horizontalScrollBar()->value() > 0);

    // The pointer rests in the middle of a picture pixel, so that a rounding
    // of the scroll position cannot move it to the next one.
    QImage screen = shot(page.area->viewport());
    // The device pixel under logical point (150, 90) of the viewport.
    QPoint device(qRound(150 * page.ratio()), qRound(90 * page.ratio()));
    const QRgb pixel = screen.pixel(device);
    // Walks left and up while the colour is unchanged, to the first device pixel of that picture
    // pixel's square.
    int left = device.x(), top = device.y();
    while (screen.pixel(left - 1, device.y()) == pixel)
        --left;
    while (screen.pixel(device.x(), top - 1) == pixel)
        --top;
    // One device pixel into the square, in logical units; at ratio 1 with left = 147 the pointer x
    // is 148, the middle of a 3-pixel square.
    const QPoint pointer(qCeil((left + 1) / page.ratio()), qCeil((top + 1) / page.ratio()));
    const QPoint before = coordinatesOf(pixel);
    const auto pictureUnderPointer = [&] {
        screen = shot(page.area->viewport());
        return coordinatesOf(screen.pixel(qFloor(pointer.x() * page.ratio()), qFloor(pointer.y() * page.ratio())));
    };
    QCOMPARE(pictureUnderPointer(), before);

    // One notch up from 3 reaches 4, and one notch down returns to 3; both must keep the same
    // picture pixel under the pointer.
    page.wheel(pointer, 120);
    QCOMPARE(page.view.zoom(), 4.0);
    QCOMPARE(pictureUnderPointer(), before);
    page.wheel(pointer, -120);
    QCOMPARE(page.view.zoom(), 3.0);
    QCOMPARE(pictureUnderPointer(), before);
}

void TestPicture::filtering_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zoomed out to 33 %") << QStringList {"Ctrl+-", "Ctrl+-", "Ctrl+-"} << "averaged";
    QTest::newRow("zoomed in to 150 %") << QStringList {"Ctrl++"} << "smooth";
    QTest::newRow("zoomed in to 300 %") << QStringList {"Ctrl++", "Ctrl++", "Ctrl++"} << "crisp";
}

void TestPicture::filtering()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);

    PicturePage page;
    QVERIFY(page.exposed());
    page.view.show(stripes(QSize(1200, 900)), false);
    for (const QString &step : steps)
        perform(page, step);

    // A part of what the viewport shows, clear of the picture's edges.
    const auto greys = [&] {
        const QImage screen = shot(page.area->viewport());
        QList<int> values;
        // Every seventh row from 3/8 to 5/8 of the height, across columns 1/8 to 1/4 of the width.
        for (int y = screen.height() * 3 / 8; y < screen.height() * 5 / 8; y += 7)
            for (int x = screen.width() / 8; x < screen.width() / 4; ++x)
                values.append(qGray(screen.pixel(x, y)));
        return values;
    };
    const auto all
        = [](const QList<int> &values, auto predicate) { return std::all_of(values.begin(), values.end(), predicate); };
    if (expected == QLatin1String("averaged")) {
        // Sampling every third column would show only black or white; the
        // smooth version, once there, averages each three into a grey.
        QTRY_VERIFY(all(greys(), [](int grey) { return grey > 40 && grey < 215; }));
    } else if (expected == QLatin1String("smooth")) {
        // At 150 % a smooth scale blends neighbouring columns, so some pixel must be neither pure
        // black nor pure white.
        QVERIFY(!all(greys(), [](int grey) { return grey == 0 || grey == 255; }));
    } else {
        // At 300 % each column is repeated unfiltered, so every sampled pixel stays pure black or
        // white.
        QVERIFY(all(greys(), [](int grey) { return grey == 0 || grey == 255; }));
    }
}

void TestPicture::keptAcrossReloadsOfTheSamePath_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QSize>("newSize");
    const QSize same(1600, 1200);
    const QSize other(1400, 1300);
    // Each mode runs twice, with the same size and with another size.
    for (const char *mode : {"natural", "zoomed", "fitted"}) {
        QTest::addRow("%s, same size", mode) << QString::fromLatin1(mode) << same;
        QTest::addRow("%s, other size", mode) << QString::fromLatin1(mode) << other;
    }
}

void TestPicture::keptAcrossReloadsOfTheSamePath()
{
    QFETCH(QString, mode);
    QFETCH(QSize, newSize);

    PicturePage page;
    QVERIFY(page.exposed());
    page.view.show(solid(QSize(1600, 1200), Qt::red), false);
    if (mode == QLatin1String("zoomed"))
        page.key(Qt::Key_Minus, Qt::ControlModifier);
    else if (mode == QLatin1String("fitted"))
        page.key(Qt::Key_F);
    const qreal zoom = page.view.zoom();
    QScrollBar *horizontal = page.area->horizontalScrollBar();
    QScrollBar *vertical = page.area->verticalScrollBar();
    // Lets the scroll ranges follow the new zoom before values are set against their maxima.
    QCoreApplication::processEvents();
    horizontal->setValue(horizontal->maximum() / 3);
    vertical->setValue(vertical->maximum() / 4);
    const int left = horizontal->value();
    const int top = vertical->value();

    // true marks a reload of the same path: fit or zoom and the scroll positions are kept.
    page.view.show(solid(newSize), true);
    QCoreApplication::processEvents();
    QCOMPARE(page.view.fitsToWindow(), mode == QLatin1String("fitted"));
    const QSize shown = shownRect(page.label).size();
    if (mode == QLatin1String("fitted")) {
        QVERIFY(shown.width() <= page.room().width() && shown.height() <= page.room().height());
        QVERIFY(shown.width() >= page.room().width() - 1 || shown.height() >= page.room().height() - 1);
    } else {
        QCOMPARE(page.view.zoom(), zoom);
        QVERIFY(isAbout(shown, scaled(newSize, zoom)));
    }
    // A kept position is clamped to the new range when the new size scrolls less far.
    QCOMPARE(horizontal->value(), qMin(left, horizontal->maximum()));
    QCOMPARE(vertical->value(), qMin(top, vertical->maximum()));

    // Another file starts afresh.
    page.view.show(solid(newSize), false);
    QCOMPARE(page.view.zoom(), 1.0);
    QVERIFY(!page.view.fitsToWindow());
    QCOMPARE(horizontal->value(), 0);
    QCOMPARE(vertical->value(), 0);
}

void TestPicture::checkerboardUnderTransparentPictures()
{
    // A black plot on a transparent background, larger than the page so
    // that it starts at the viewport's corner, under a dark theme.
    QImage plot(2400, 1800, QImage::Format_ARGB32_Premultiplied);
    plot.fill(Qt::transparent);
    QPainter(&plot).fillRect(100, 100, 100, 100, Qt::black);

    PicturePage page;
    QPalette dark = page.window.palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::Base, Qt::black);
    page.window.setPalette(dark);
    QVERIFY(page.exposed());
    page.view.show(plot, false);

    // The board's squares are measured in logical pixels, the picture in device pixels.
    const auto grey = [&](const QImage &screen, int x, int y) {
        // ratio() turns a logical board coordinate into the device pixel that shot() returns.
        return qGray(screen.pixel(qFloor(x * page.ratio()), qFloor(y * page.ratio())));
    };
    const auto pictureGrey = [](const QImage &screen, int x, int y) { return qGray(screen.pixel(x, y)); };
    QImage screen = shot(page.area->viewport());
    // Two neighbouring squares of the board: both light, not alike.
    const int first = grey(screen, 3, 3);
    const int second = grey(screen, 11, 3);
    QVERIFY2(first > 190 && second > 190, "the board is light");
    QVERIFY(first != second);
    QCOMPARE(grey(screen, 12, 11), first);
    // (150, 150) lies inside the black square drawn at 100 to 199.
    QCOMPARE(pictureGrey(screen, 150, 150), 0);

    // Zoomed out, and smoothly scaled, it is still on the board.
    page.key(Qt::Key_Minus, Qt::ControlModifier);
    page.key(Qt::Key_Minus, Qt::ControlModifier);
    // Smooth scaling runs on the global thread pool; waiting for it makes the shot show the
    // smoothed result.
    QThreadPool::globalInstance()->waitForDone();
    screen = shot(page.area->viewport());
    QVERIFY(grey(screen, 3, 3) > 190 && grey(screen, 11, 3) > 190);
    // Two steps out give 0.5, so the centre of the black square moves from 150 to 75.
    QCOMPARE(pictureGrey(screen, 75, 75), 0);

    // An opaque picture covers it.
    page.view.show(solid(QSize(1200, 900)), false);
    screen = shot(page.area->viewport());
    // An opaque picture must cover the board entirely; each point is checked against the picture
    // colour.
    QVERIFY(isClose(screen.pixel(3, 3), pictureColor));
    QVERIFY(isClose(screen.pixel(qFloor(11 * page.ratio()), 3), pictureColor));
}

void TestPicture::destroyedWhileScaling()
{
    {
        PicturePage page;
        QVERIFY(page.exposed());
        // Fitting a 4000 by 4000 picture starts a background scale, and the page is destroyed at
        // the end of the scope while that scale may still run.
        page.view.show(stripes(QSize(4000, 4000)), false);
        page.key(Qt::Key_F);
    }
    // The scaling goes on without the view and must not touch it.
    QThreadPool::globalInstance()->waitForDone();
    // A queued callback must still run afterwards, so the finished scale has not stopped the event
    // loop.
    bool answered = false;
    QTimer::singleShot(0, this, [&] { answered = true; });
    QTRY_VERIFY(answered);
}

void TestPicture::zoomStopsAtTheWidgetSizeLimit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("still picture") << "still";
    QTest::newRow("vector picture") << "vector";
}

// At 3200 % these would be tens of millions of pixels wide: past what a widget
// can be, and past an int once multiplied.
void TestPicture::zoomStopsAtTheWidgetSizeLimit()
{
    QFETCH(QString, kind);
#if QT_VERSION >= QT_VERSION_CHECK(6, 3, 0)
    // Qt's warning about a widget past its largest allowed size fails the test outright.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("largest allowed size")));
#endif

    PicturePage page;
    QVERIFY(page.exposed());
    const QSize natural(2100000, 3);
    if (kind == QLatin1String("still")) {
        page.view.show(solid(natural), false);
    } else {
        page.view.showVector("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2100000\" height=\"3\">"
                             "<rect width=\"2100000\" height=\"3\" fill=\"rgb(200,40,120)\"/></svg>",
                             false);
        // The vector picture is sized asynchronously, so the test waits until the label has a
        // width.
        QTRY_VERIFY(page.label->minimumWidth() > 0);
    }
    // Twelve steps would pass the limit many times over, so the zoom must stop below it.
    for (int i = 0; i < 12; ++i)
        page.key(Qt::Key_Plus, Qt::ControlModifier);
    // QWIDGETSIZE_MAX is 16777215, so at ratio 1 the limit is 16777215 / 2100000, about 7.99.
    const qreal limit = QWIDGETSIZE_MAX * page.ratio() / natural.width();
    QVERIFY(limit < 32);
    QVERIFY2(page.view.zoom() <= limit && page.view.zoom() > limit * 0.99,
             qPrintable(QString::number(page.view.zoom())));
    QVERIFY(page.label->minimumWidth() > QWIDGETSIZE_MAX * 0.99);
    QVERIFY(page.label->minimumWidth() < QWIDGETSIZE_MAX);
    // The label's width must equal its minimum width.
    QCOMPARE(page.label->width(), page.label->minimumWidth());

    // The scroll range reaches the far end, which is drawn.
    QScrollBar *horizontal = page.area->horizontalScrollBar();
    // The scroll range must reach the label's far edge.
    QCOMPARE(horizontal->maximum(), page.label->width() - page.area->viewport()->width());
    horizontal->setValue(horizontal->maximum());
    // The picture lies across the middle of the viewport.
    const auto farEnd = [&] {
        const QImage screen = shot(page.area->viewport());
        return isClose(screen.pixel(screen.width() - 2, screen.height() / 2), pictureColor);
    };
    QTRY_VERIFY(farEnd());

    // Zooming out goes to the step below the limit.
    page.key(Qt::Key_Minus, Qt::ControlModifier);
    // One step out from the limit lands on the next lower step of the ladder: at ratio 1 the limit
    // is about 7.99, so it is 6; 12 is expected only when the limit is above 12.
    QCOMPARE(page.view.zoom(), limit > 12 ? 12.0 : 6.0);
}

// The real window, which loads on its own schedule: waits for what it shows.
void TestPicture::watchedPictureKeepsItsZoom()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString render = dir.filePath(QStringLiteral("render.png"));
    const QString other = dir.filePath(QStringLiteral("other.png"));
    QVERIFY(solid(QSize(800, 600)).save(render));
    QVERIFY(solid(QSize(300, 200)).save(other));

    Tamberlo window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *view = window.findChild<PictureView *>();
    auto *label = window.findChild<QLabel *>(QStringLiteral("imageLabel"));
    auto *area = window.findChild<QScrollArea *>(QStringLiteral("imageScrollArea"));
    // Calls the window's reload slot by name, as a change to the watched file would.
    const auto reload = [&] { QMetaObject::invokeMethod(&window, "updateViewWithContents"); };
    window.setWatchedPath(render);
    reload();
    // The label keeps the picture at its natural size, whatever the zoom.
    QTRY_COMPARE(TestFiles::pixmapOf(label).size(), QSize(800, 600));

    area->setFocus();
    QTest::keyClick(area, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(view->zoom(), 1.5);

    // The same path with new content keeps the zoom of 1.5, so 900 by 700 shows at about 1350 by
    // 1050.
    QVERIFY(TestFiles::replace(render, TestFiles::encoded(solid(QSize(900, 700)), "PNG")));
    reload();
    QTRY_COMPARE(TestFiles::pixmapOf(label).size(), QSize(900, 700));
    QCOMPARE(view->zoom(), 1.5);
    QTRY_VERIFY(isAbout(shownRect(label).size(), scaled(QSize(900, 700), 1.5)));

    // A new path resets the zoom to 1.0.
    window.setWatchedPath(other);
    reload();
    QTRY_COMPARE(TestFiles::pixmapOf(label).size(), QSize(300, 200));
    QCOMPARE(view->zoom(), 1.0);
}

void TestPicture::keysOfTheTextPageAreLeftAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString render = dir.filePath(QStringLiteral("render.png"));
    QVERIFY(solid(QSize(800, 600)).save(render));

    Tamberlo window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *view = window.findChild<PictureView *>();
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    auto *edit = window.findChild<QWidget *>(QStringLiteral("plainTextEdit"));
    QWidget *area = window.findChild<QScrollArea *>(QStringLiteral("imageScrollArea"));
    window.setWatchedPath(render);
    QMetaObject::invokeMethod(&window, "updateViewWithContents");
    QTRY_COMPARE(tabs->currentIndex(), 1);
    QTRY_VERIFY(!TestFiles::pixmapOf(window.findChild<QLabel *>(QStringLiteral("imageLabel"))).isNull());

    // A click on the picture gives its page the focus, and the keys act there...
    window.findChild<QWidget *>(QStringLiteral("pushButton"))->setFocus();
    QTest::mouseClick(window.findChild<QLabel *>(QStringLiteral("imageLabel")), Qt::LeftButton, Qt::NoModifier,
                      QPoint(10, 10));
    QTRY_COMPARE(window.focusWidget(), area);
    QTest::keyClick(area, Qt::Key_F);
    QVERIFY(view->fitsToWindow());

    // ...and on the text page they go to the text.
    tabs->setCurrentIndex(0);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F);
    QTest::keyClick(edit, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_0, Qt::ControlModifier);
    QVERIFY(view->fitsToWindow());
}

QTEST_MAIN(TestPicture)
#include "tst_picture.moc"
