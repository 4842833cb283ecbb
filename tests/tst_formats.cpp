/*
 * Checks that a TIFF, WebP or SVG picture switches a new window from its text tab to its Image
 * Watcher tab, wherever the running Qt can read that format. For each row, the test either encodes
 * the bytes with Qt's writer or takes them as given, writes them to a temporary file, and confirms
 * that Qt reads them at the expected size. It then watches the file and waits for the tab change.
 * A format that Qt cannot read here is skipped, and the skip message names the package that
 * provides it.
 */
#include "application.h"
#include "tamberlo.h"
#include "testfiles.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

// Renders and plots are often saved as TIFF, WebP or SVG, which Qt decodes
// only with its extra image format plugins and its SVG module: where they are
// installed, such files show on the Image Watcher page rather than as text.
class TestFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsAsPicture_data();
    void showsAsPicture();
};

void TestFormats::initTestCase()
{
    setUpApplication();
}

void TestFormats::showsAsPicture_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("bytes"); // empty: encoded by Qt's own writer
    QTest::addColumn<QString>("package");
    QTest::addColumn<QSize>("size");

    // The package names appear only in the skip message and follow the major version of Qt in use.
    const QString formatsPackage = QStringLiteral("qt%1-image-formats-plugins").arg(QT_VERSION_MAJOR);
    const QString svgPackage = QT_VERSION_MAJOR == 5 ? QStringLiteral("libqt5svg5") : QStringLiteral("libqt6svg6");
    QTest::newRow("tiff") << "render.tiff" << QByteArray("tiff") << QByteArray() << formatsPackage << QSize(12, 7);
    QTest::newRow("webp") << "plot.webp" << QByteArray("webp") << QByteArray() << formatsPackage << QSize(10, 6);
    QTest::newRow("svg") << "chart.svg" << QByteArray("svg")
                         << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"8\">"
                                       "<rect width=\"20\" height=\"8\" fill=\"teal\"/></svg>\n")
                         << svgPackage << QSize(20, 8);
}

void TestFormats::showsAsPicture()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, package);
    QFETCH(QSize, size);
    if (!QImageReader::supportedImageFormats().contains(format))
        QSKIP(qPrintable(
            QStringLiteral("Qt reads no %1 here; %2 provides it").arg(QString::fromLatin1(format), package)));

    // TIFF and WebP rows are encoded from an image filled at the row's size, so the reader check
    // below can compare against that same size.
    if (bytes.isEmpty()) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QImageWriter writer(&buffer, format);
        QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(fileName);
    QVERIFY(TestFiles::write(file, bytes));
    // Confirming here that the file decodes at the expected size means that a later failure lies
    // with the window, not with the file.
    QCOMPARE(QImageReader(file).size(), size);

    Tamberlo window;
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    QCOMPARE(tabs->currentIndex(), 0);
    window.setWatchedPath(file);
    // The switch need not happen inside setWatchedPath, so the tab index is polled for up to five
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(tabs->currentIndex(), 1, 5000);
}

QTEST_MAIN(TestFormats)
#include "tst_formats.moc"
