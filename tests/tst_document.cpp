/*
 * Tests DocumentView and readDocument with PDFs built by Fixtures::pdf, whose pages each have a
 * colour of their own, so the page in the viewport is told by the colour most of it shows. Layout
 * computes where the view should place pages, from Letter points, the screen's logical DPI, the
 * device pixel ratio and the zoom. The tests scroll to the places it gives and compare what is
 * shown with Poppler's own render. They cover fitting to the width and 100 %, the page indicator,
 * and sharp renders at several zooms. They also cover keeping the reader's place when a reloaded
 * document gains or loses pages, clamping at the widget size limit, and the reasons given for PDFs
 * that cannot be shown.
 */
#include "application.h"
#include "fixtures.h"
#include "load/documentreader.h"
#include "picture/documentview.h"
#include "picturepage.h"
#include "testfiles.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QHash>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <poppler-qt6.h>
#else
#include <poppler-qt5.h>
#endif

#include <memory>

namespace {

using Fixtures::pageColor;
using Fixtures::pdf;

Document opened(const QByteArray &bytes)
{
    // Any error is dropped here; the tests that use this expect a readable PDF.
    const DocumentRead read = readDocument(bytes);
    return read.document;
}

// A page's size and place as the view lays it out, in device pixels.
struct Layout
{
    // Points become logical pixels through dpi / 72, then device pixels through the ratio, then
    // scale with the zoom: at 96 dpi, ratio 1 and zoom 1 a page is 816 by 1056.
    explicit Layout(const PicturePage &page, qreal zoom)
        : gap(qRound(DocumentView::gap * page.ratio()))
        , size(qRound(612 * page.label->logicalDpiX() / 72.0 * page.ratio() * zoom),
               qRound(792 * page.label->logicalDpiY() / 72.0 * page.ratio() * zoom))
    { }
    // Every page has a gap above it, so with a gap of 10 and a height of 1056, page index 1 starts
    // at 10 + 1 × 1066 = 1076.
    [[nodiscard]] int top(int index) const { return gap + index * (size.height() + gap); }

    int gap;
    QSize size;
};

// The colour most of the viewport shows: the page's, under its lines and number.
QColor dominant(const PicturePage &page)
{
    const QImage screen = shot(page.area->viewport());
    QHash<QRgb, int> counts;
    // Counts the exact colours of every third pixel in each direction; the page's fill outnumbers
    // its lines and its number.
    for (int y = 0; y < screen.height(); y += 3)
        for (int x = 0; x < screen.width(); x += 3)
            ++counts[screen.pixel(x, y)];
    // An empty screen leaves black, which matches no page colour.
    QRgb most = 0;
    int count = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > count)
            most = it.key(), count = it.value();
    return QColor(most);
}

bool shows(const PicturePage &page, int index)
{
    const QColor seen = dominant(page);
    // A tolerance of 8 per channel is well below the step between neighbouring page colours, whose
    // hues lie 47 degrees apart.
    return isClose(seen.rgb(), pageColor(index), 8);
}

// What the label shows in the viewport, without the page number over it.
QImage inView(const PicturePage &page)
{
    // The rectangle starts at minus the label's position, which is the viewport's top left in
    // label coordinates; the page indicator is a child of the viewport, not of the label, so the
    // grab leaves it out.
    return page.label->grab(QRect(-page.label->pos(), page.area->viewport()->size())).toImage();
}

QString pageInView(const PicturePage &page)
{
    // Words 1 to 3 of "page 2 of 3 of a document" give "2 of 3".
    return page.view.description().section(QLatin1Char(' '), 1, 3);
}

} // namespace

class TestDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pagesShownAndScrolledToTheLast();
    void renderedFromTheVectorAtTheShownScale_data();
    void renderedFromTheVectorAtTheShownScale();
    void placeKeptAcrossRebuilds_data();
    void placeKeptAcrossRebuilds();
    void clampedAtTheWidgetLimit();
    void reasonsForDocumentsThatCannotBeShown_data();
    void reasonsForDocumentsThatCannotBeShown();
};

void TestDocument::initTestCase()
{
    setUpApplication();
}

void TestDocument::pagesShownAndScrolledToTheLast()
{
    PicturePage page;
    QVERIFY(page.exposed());
    const Document document = opened(pdf(12));
    QCOMPARE(document.pageCount(), 12);
    QCOMPARE(document.pageSize(11), QSizeF(612, 792));
    page.view.showDocument(document, false);

    // Fitted to the width, at the top of page 1.
    QVERIFY(page.view.fitsToWindow());
    QCOMPARE(page.area->verticalScrollBar()->value(), 0);
    // Fitted to the width, the page needs no horizontal scrolling, and the label at least fills
    // the viewport, less a pixel for rounding.
    QVERIFY(page.area->horizontalScrollBar()->maximum() == 0);
    QVERIFY(page.label->minimumWidth() >= page.area->viewport()->width() - 1);
    QCOMPARE(page.view.description(), QStringLiteral("page 1 of 12 of a document"));
    QTRY_VERIFY(shows(page, 0));

    page.area->verticalScrollBar()->setValue(page.area->verticalScrollBar()->maximum());
    QCOMPARE(page.view.description(), QStringLiteral("page 12 of 12 of a document"));
    QTRY_VERIFY(shows(page, 11));
    auto *indicator = page.area->viewport()->findChild<QLabel *>(QStringLiteral("pageIndicator"));
    QVERIFY(indicator);
    QVERIFY(indicator->isVisible());
    QCOMPARE(indicator->text(), QStringLiteral("12 / 12"));
    // The indicator shows after a scroll and hides again on its own, which QTRY waits for.
    QTRY_VERIFY(!indicator->isVisible());

    // F switches to 100 %, where a point is 1/72 inch at the screen's resolution, and back.
    page.key(Qt::Key_F);
    QVERIFY(!page.view.fitsToWindow());
    QCOMPARE(page.view.zoom(), 1.0);
    const Layout layout(page, 1);
    // The label's minimum width is the page width plus a gap on each side, in logical pixels and
    // rounded up; subtracting 1e-6 keeps an exact whole number from being rounded up by
    // floating-point error.
    QCOMPARE(page.label->minimumWidth(), qCeil((layout.size.width() + 2 * layout.gap) / page.ratio() - 1e-6));
    page.key(Qt::Key_F);
    QVERIFY(page.view.fitsToWindow());
}

void TestDocument::renderedFromTheVectorAtTheShownScale_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<qreal>("zoom");
    QTest::newRow("100 %") << 0 << 1.0;
    QTest::newRow("400 %") << 4 << 4.0;
    QTest::newRow("3200 %") << 12 << 32.0;
}

void TestDocument::renderedFromTheVectorAtTheShownScale()
{
    QFETCH(int, steps);
    QFETCH(qreal, zoom);

    PicturePage page;
    QVERIFY(page.exposed());
    const QByteArray bytes = pdf(3);
    page.view.showDocument(opened(bytes), false);
    // Ctrl+0 leaves fitting for 100 %, so the steps below start from a zoom of 1.
    page.key(Qt::Key_0, Qt::ControlModifier);
    for (int i = 0; i < steps; ++i)
        page.key(Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(page.view.zoom(), zoom);

    // Somewhere inside the second page, whatever the zoom.
    const Layout layout(page, zoom);
    // The point is in device pixels, while the scroll bars below take logical pixels, hence the
    // division by the ratio.
    const QPoint at(layout.gap + layout.size.width() / 3, layout.top(1) + layout.size.height() / 3);
    page.area->horizontalScrollBar()->setValue(qRound(at.x() / page.ratio()));
    page.area->verticalScrollBar()->setValue(qRound(at.y() / page.ratio()));
    QCOMPARE(page.view.description(), QStringLiteral("page 2 of 3 of a document"));

    // Poppler's own rendering of that part of the page at that scale.
    const auto reference = [&](QSize size) {
        const QPoint inPage = page.scrolled() - QPoint(layout.gap, layout.top(1));
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
        const std::unique_ptr<Poppler::Page> second = document->page(1);
#else
        // Qt 5's binding hands over raw pointers.
        const std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(bytes));
        const std::unique_ptr<Poppler::Page> second(document->page(1));
#endif
        document->setRenderHint(Poppler::Document::Antialiasing);
        document->setRenderHint(Poppler::Document::TextAntialiasing);
        // A resolution of 72 × width / 612 dpi renders the 612-point page exactly layout.size
        // wide: at zoom 4, 96 dpi and ratio 1 that is 384 dpi for 3264 pixels.
        return second->renderToImage(72.0 * layout.size.width() / 612, 72.0 * layout.size.height() / 792, inPage.x(),
                                     inPage.y(), size.width(), size.height());
    };
    const QImage expected = reference(inView(page).size());
    // Nothing of the second page is rendered yet; once the page says it is
    // sharp, it shows the render at this scale.
    QVERIFY(!page.view.isSharp());
    QTRY_VERIFY(page.view.isSharp());
    // At most one pixel in 500 may differ by more than 24 in any channel.
    QVERIFY(differingPixels(inView(page), expected, 24) <= expected.width() * expected.height() / 500);
}

void TestDocument::placeKeptAcrossRebuilds_data()
{
    QTest::addColumn<int>("pagesAfter");
    QTest::addColumn<int>("pageAfter");
    QTest::newRow("pages added") << 15 << 7;
    QTest::newRow("pages removed after the one read") << 9 << 7;
    // Twelve pages are read at page 7; with only five left, page 7 is gone, and the reader lands
    // on the last one.
    QTest::newRow("the page read removed") << 5 << 5;
}

void TestDocument::placeKeptAcrossRebuilds()
{
    QFETCH(int, pagesAfter);
    QFETCH(int, pageAfter);

    PicturePage page;
    QVERIFY(page.exposed());
    page.view.showDocument(opened(pdf(12)), false);
    // Zoomed past the fitted width so that the horizontal scroll bar gets a range.
    page.key(Qt::Key_Plus, Qt::ControlModifier);
    page.key(Qt::Key_Plus, Qt::ControlModifier);
    const qreal zoom = page.view.zoom();

    // A third down the seventh page, in the margin left of it.
    const Layout layout(page, zoom);
    QScrollBar *horizontal = page.area->horizontalScrollBar();
    QVERIFY(horizontal->maximum() > DocumentView::gap);
    horizontal->setValue(1);
    QScrollBar *vertical = page.area->verticalScrollBar();
    const int offset = layout.size.height() / 3;
    vertical->setValue(qRound((layout.top(6) + offset) / page.ratio()));
    // Read back rather than reused, since the scroll bar may round or clamp the value set.
    const int value = vertical->value();
    QTRY_VERIFY(shows(page, 6));
    const QImage before = inView(page);

    page.view.showDocument(opened(pdf(pagesAfter)), true);
    // Until the new renders arrive, the old ones stand in where the reader was.
    if (pagesAfter > 7)
        QCOMPARE(inView(page), before);
    QCOMPARE(page.view.zoom(), zoom);
    QVERIFY(!page.view.fitsToWindow());
    QCOMPARE(pageInView(page), QStringLiteral("%1 of %2").arg(pageAfter).arg(pagesAfter));
    // A surviving page 7 keeps the same scroll value; otherwise the same offset into the new last
    // page is expected, clamped below to the scroll range and allowed a pixel of rounding.
    const int expected = pageAfter == 7 ? value : qRound((layout.top(pageAfter - 1) + offset) / page.ratio());
    QVERIFY(qAbs(vertical->value() - qMin(expected, vertical->maximum())) <= 1);
    QCOMPARE(horizontal->value(), 1);
    QTRY_VERIFY(shows(page, pageAfter - 1));

    // Another file starts at the top of its first page, fitted to the width.
    page.view.showDocument(opened(pdf(4)), false);
    QVERIFY(page.view.fitsToWindow());
    QCOMPARE(vertical->value(), 0);
    QCOMPARE(pageInView(page), QStringLiteral("1 of 4"));
}

void TestDocument::clampedAtTheWidgetLimit()
{
    PicturePage page;
    QVERIFY(page.exposed());
    page.view.showDocument(opened(pdf(500)), false);
    for (int i = 0; i < 20; ++i)
        page.key(Qt::Key_Plus, Qt::ControlModifier);
    // At 96 dpi, 500 pages at zoom 32 would need about 16.9 million logical pixels of height,
    // beyond QWIDGETSIZE_MAX, while at 24 they need about 12.7 million; the zoom stops where the
    // label just fits.
    QVERIFY(page.view.zoom() > 16 && page.view.zoom() < 32);
    QVERIFY(page.label->minimumHeight() <= QWIDGETSIZE_MAX);
    // Within two pages of the limit, so the clamp takes all the room there is.
    QVERIFY(page.label->minimumHeight() > QWIDGETSIZE_MAX - 2 * Layout(page, page.view.zoom()).size.height());
    QCOMPARE(page.label->height(), page.label->minimumHeight());

    // The scroll range reaches the last page, which is drawn.
    QScrollBar *vertical = page.area->verticalScrollBar();
    vertical->setValue(vertical->maximum());
    QCOMPARE(pageInView(page), QStringLiteral("500 of 500"));
    QTRY_VERIFY(shows(page, 499));

    // Zooming out leaves the limit.
    page.key(Qt::Key_Minus, Qt::ControlModifier);
    // One step down from the clamped zoom lands on the regular 24.
    QCOMPARE(page.view.zoom(), 24.0);
}

void TestDocument::reasonsForDocumentsThatCannotBeShown_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason"); // empty: any reason but a password
    const QByteArray whole = pdf(2);
    // "locked" only marks the row; the test replaces these bytes with a PDF encrypted by qpdf.
    QTest::newRow("locked") << QByteArray("locked") << "it needs a password";
    QTest::newRow("garbage after the header") << QByteArray("%PDF-1.7\n\x01\x02 no objects at all\n") << QString();
    QTest::newRow("only the header") << QByteArray("%PDF-1.4\n") << QString();
    QTest::newRow("cut off after its first bytes") << whole.left(200) << QString();
}

void TestDocument::reasonsForDocumentsThatCannotBeShown()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    if (bytes == "locked") {
        // Encrypted as any PDF tool does, with an open password.
        const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
        if (qpdf.isEmpty())
            QSKIP("qpdf, which encrypts the fixture, is not installed (./run-tests installs it)");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(TestFiles::write(dir.filePath(QStringLiteral("plain.pdf")), pdf(1)));
        QProcess process;
        process.setWorkingDirectory(dir.path());
        // qpdf encrypts with a user and an owner password and a 256-bit key, writing locked.pdf
        // beside the plain one.
        process.start(qpdf,
                      {QStringLiteral("--encrypt"), QStringLiteral("secret"), QStringLiteral("owner"),
                       QStringLiteral("256"), QStringLiteral("--"), QStringLiteral("plain.pdf"),
                       QStringLiteral("locked.pdf")});
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitCode(), 0);
        QFile locked(dir.filePath(QStringLiteral("locked.pdf")));
        QVERIFY(locked.open(QIODevice::ReadOnly));
        bytes = locked.readAll();
    }
    // Every row passes the header check, so the failure and its reason come from readDocument.
    QVERIFY(isDocument(bytes));
    const DocumentRead read = readDocument(bytes);
    QVERIFY(read.document.isNull());
    QVERIFY(!read.error.isEmpty());
    // Only the encrypted file carries an /Encrypt entry, so only that row counts as locked.
    QCOMPARE(read.locked, bytes.contains("/Encrypt"));
    // The window says "Error!" in front of it already.
    QVERIFY2(!read.error.contains(QStringLiteral("Error")), qPrintable(read.error));
    if (reason.isEmpty())
        QVERIFY2(read.error != QStringLiteral("it needs a password"), qPrintable(read.error));
    else
        QCOMPARE(read.error, reason);
}

QTEST_MAIN(TestDocument)
#include "tst_document.moc"
