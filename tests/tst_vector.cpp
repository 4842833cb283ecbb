/*
 * Checks that a vector picture shown on a PicturePage is drawn sharply at zoom levels from natural
 * size up to 3200 %. It also checks that reloading the same picture keeps the zoom, the scroll
 * position and the old renders until new ones are ready. Each test builds an SVG with plot, hands
 * it to page.view.showVector and zooms with Ctrl+Plus or fits with F. It then compares a shot of
 * the scroll area's viewport with reference, which is Qt's own renderer drawing the same SVG at
 * the shown size and clipped to the scrolled part. A match allows at most one pixel in 500 of the
 * viewport to differ, as differingPixels counts them with 24.
 */
#include "application.h"
#include "picturepage.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTest>

namespace {

// A white sheet under a grid of one-pixel lines, a diagonal and a ring: any
// enlarged bitmap shows as blurred edges. The colour marks a version.
QByteArray plot(QSize size, const char *ring = "navy")
{
    // The vertical lines sit at x = 10, 47, 84 and so on, every 37 pixels. For a 1000 x 800 plot
    // that gives 27 lines, the last at 972. The .5 in each coordinate centres a one-pixel stroke
    // on a single pixel column at natural size, so it is not smeared over two columns.
    QByteArray svg = QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"")
        + QByteArray::number(size.width()) + "\" height=\"" + QByteArray::number(size.height()) + "\">"
        + "<rect width=\"" + QByteArray::number(size.width()) + "\" height=\"" + QByteArray::number(size.height())
        + "\" fill=\"white\"/>";
    for (int x = 10; x < size.width(); x += 37)
        svg += "<line x1=\"" + QByteArray::number(x) + ".5\" y1=\"0\" x2=\"" + QByteArray::number(x) + ".5\" y2=\""
            + QByteArray::number(size.height()) + "\" stroke=\"black\"/>";
    // The horizontal lines, every 41 pixels from y = 10 (20 of them for a height of 800), take the
    // ring colour. A version in another colour therefore differs along whole rows as well as on
    // the circle.
    for (int y = 10; y < size.height(); y += 41)
        svg += "<line x1=\"0\" y1=\"" + QByteArray::number(y) + ".5\" x2=\"" + QByteArray::number(size.width())
            + "\" y2=\"" + QByteArray::number(y) + ".5\" stroke=\"" + ring + "\"/>";
    svg += "<line x1=\"0\" y1=\"0\" x2=\"" + QByteArray::number(size.width()) + "\" y2=\""
        + QByteArray::number(size.height()) + "\" stroke=\"green\" stroke-width=\"2\"/>";
    // The centre and radius use integer division: 1000 x 800 gives cx 500, cy 400 and r 266.
    svg += "<circle cx=\"" + QByteArray::number(size.width() / 2) + "\" cy=\"" + QByteArray::number(size.height() / 2)
        + "\" r=\"" + QByteArray::number(size.height() / 3) + "\" fill=\"none\" stroke=\"" + ring
        + "\" stroke-width=\"3\"/></svg>";
    return svg;
}

// What Qt's own renderer draws of an SVG shown at size, in a part of it.
QImage reference(const QByteArray &svg, QSize size, QRect part)
{
    // The image has the size of part only. The translate moves part's top left corner to the image
    // origin, and render scales the whole SVG to size. For example, with size 2000 x 1600 and a
    // part at (300, 200), the image holds the pixels of the doubled picture from that point on.
    QImage image(part.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(-part.topLeft());
    QSvgRenderer(svg).render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

} // namespace

// Each test function builds its own PicturePage, so no zoom or scroll state passes from one test
// or data row to the next.
class TestVector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sharpAtEveryZoom_data();
    void sharpAtEveryZoom();
    void keptAcrossReloadsOfTheSamePath();
};

void TestVector::initTestCase()
{
    setUpApplication();
}

void TestVector::sharpAtEveryZoom_data()
{
    // Each row pairs a number of Ctrl+Plus presses with the zoom the view must reach after them.
    QTest::addColumn<int>("steps");
    QTest::addColumn<qreal>("zoom");
    QTest::newRow("natural size") << 0 << 1.0;
    QTest::newRow("200 %") << 2 << 2.0;
    QTest::newRow("400 %, larger than one render") << 4 << 4.0;
    QTest::newRow("3200 %") << 12 << 32.0;
}

void TestVector::sharpAtEveryZoom()
{
    QFETCH(int, steps);
    QFETCH(qreal, zoom);

    PicturePage page;
    QVERIFY(page.exposed());
    const QSize natural(1000, 800);
    const QByteArray svg = plot(natural);
    page.view.showVector(svg, false);
    // Waits until the first render has given the label a width, so the key presses act on a loaded
    // picture.
    QTRY_VERIFY(page.label->minimumWidth() > 0);
    for (int i = 0; i < steps; ++i)
        page.key(Qt::Key_Plus, Qt::ControlModifier);
    QTRY_COMPARE(page.view.zoom(), zoom);
    QVERIFY(!page.view.fitsToWindow());
    // The label's width is in device-independent pixels: the natural width times the zoom, divided
    // by page.ratio(). Taking 1e-6 off before qCeil keeps a floating-point product such as
    // 2000.0000001 from rounding up to 2001.
    QTRY_COMPARE(page.label->minimumWidth(), qCeil(natural.width() * zoom / page.ratio() - 1e-6));

    // Where the first lines cross the diagonal, whatever the zoom. The picture
    // is larger than the viewport, so the label shows it from its top left.
    const int corner = qRound(10 * zoom / page.ratio()) - 40;
    page.area->horizontalScrollBar()->setValue(corner);
    page.area->verticalScrollBar()->setValue(corner);
    // The size the SVG is drawn at in device pixels; at 3200 % that is 32000 x 25600, of which
    // reference draws only the viewport's part.
    const QSize shown(qRound(natural.width() * zoom), qRound(natural.height() * zoom));
    const auto matches = [&] {
        const QImage screen = shot(page.area->viewport());
        const QImage expected = reference(svg, shown, QRect(page.scrolled(), screen.size()));
        return differingPixels(screen, expected, 24) <= screen.width() * screen.height() / 500;
    };
    // The comparison waits for the view to report itself sharp. After that a single comparison
    // must succeed, so a blurred frame cannot pass on a retry.
    QTRY_VERIFY(page.view.isSharp());
    QVERIFY(matches());
}

void TestVector::keptAcrossReloadsOfTheSamePath()
{
    PicturePage page;
    QVERIFY(page.exposed());
    page.view.showVector(plot(QSize(1000, 800)), false);
    QTRY_VERIFY(page.label->minimumWidth() > 0);
    page.key(Qt::Key_Plus, Qt::ControlModifier);
    page.key(Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(page.view.zoom(), 2.0);
    QScrollBar *horizontal = page.area->horizontalScrollBar();
    QScrollBar *vertical = page.area->verticalScrollBar();
    // A third and a quarter of the ranges give a place that is non-zero on both axes, so a reset
    // to the top left would show.
    horizontal->setValue(horizontal->maximum() / 3);
    vertical->setValue(vertical->maximum() / 4);
    const int left = horizontal->value();
    const int top = vertical->value();
    const QByteArray first = plot(QSize(1000, 800));
    // The 1000 x 800 plot at zoom 2.0.
    const QSize shown(2000, 1600);
    const auto drawn = [&](const QByteArray &svg) {
        const QImage screen = shot(page.area->viewport());
        return differingPixels(screen, reference(svg, shown, QRect(page.scrolled(), screen.size())), 24)
            <= screen.width() * screen.height() / 500;
    };
    QTRY_VERIFY(drawn(first));
    const QImage before = shot(page.area->viewport());

    // The new version's renders are not there yet: the old ones stand in,
    // where the reader was.
    const QByteArray changed = plot(QSize(1000, 800), "#20c040");
    // The true argument marks a reload of the same source. Zoom, scroll values and the exact
    // pixels on screen must be unchanged at once, before any event is processed, and the view must
    // not yet be sharp.
    page.view.showVector(changed, true);
    QCOMPARE(page.view.zoom(), 2.0);
    QCOMPARE(horizontal->value(), left);
    QCOMPARE(vertical->value(), top);
    QCOMPARE(shot(page.area->viewport()), before);
    QVERIFY(!page.view.isSharp());
    QTRY_VERIFY(page.view.isSharp());
    // Checking both directions makes sure the two colours differ enough for the comparison to tell
    // the versions apart.
    QVERIFY(drawn(changed));
    QVERIFY(!drawn(first));

    // Fitted, and fitted again after a reload that changes the size.
    page.key(Qt::Key_F);
    QVERIFY(page.view.fitsToWindow());
    // The new 1400 x 600 plot is wider than the old one. While fitting, its width must fill the
    // room to within 2 device pixels and its height must stay inside it.
    page.view.showVector(plot(QSize(1400, 600)), true);
    QTRY_VERIFY(page.label->minimumWidth() * page.ratio() >= page.room().width() - 2);
    QVERIFY(page.view.fitsToWindow());
    QVERIFY(page.label->minimumHeight() * page.ratio() <= page.room().height());

    // Another file starts at its natural size, at the top left.
    page.view.showVector(plot(QSize(1200, 900)), false);
    // With false, the view treats the SVG as another file: its 1200-pixel width is shown unzoomed
    // and both scroll bars return to 0.
    QTRY_COMPARE(page.label->minimumWidth(), qCeil(1200 / page.ratio() - 1e-6));
    QCOMPARE(page.view.zoom(), 1.0);
    QCOMPARE(horizontal->value(), 0);
    QCOMPARE(vertical->value(), 0);
}

QTEST_MAIN(TestVector)
#include "tst_vector.moc"
