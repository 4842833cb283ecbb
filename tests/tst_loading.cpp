/*
 * Tests how the main window shows each kind of file it is pointed at, and that it never switches
 * to text for a file caught half-written. Before every row, init makes a fresh temporary
 * directory. Each test writes bytes there, builds a Window that shows a Tamberlo and looks up its
 * widgets by object name, then calls setWatchedPath. Loading is asynchronous, so results are
 * polled with the QTRY macros. The tests read tab index 1 as the picture page and index 0 as the
 * text page, and match the image label's accessible description ("a picture of 30 by 20 pixels",
 * "page 1 of 3 of a document").
 */
#include "application.h"
#include "fixtures.h"
#include "tamberlo.h"
#include "testfiles.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The window's parts, found by name as a user's tool would.
struct Window
{
    Window()
    {
        // A fixed window size gives the picture page a known viewport, so a five-page document has
        // a vertical scroll range (the rebuild test waits for a maximum above zero).
        window.resize(640, 480);
        window.show();
    }

    [[nodiscard]] QString text() const { return edit->toPlainText(); }
    [[nodiscard]] QString description() const { return label->accessibleDescription(); }

    // The window must be declared before the pointers: members are initialised in declaration
    // order, so each findChild runs on a constructed window.
    Tamberlo window;
    QTabWidget *const tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QPlainTextEdit *const edit = window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"));
    QLabel *const label = window.findChild<QLabel *>(QStringLiteral("imageLabel"));
    QScrollArea *const area = window.findChild<QScrollArea *>(QStringLiteral("imageScrollArea"));
};

QByteArray plot()
{
    // The width and height attributes, 120 by 80, are what the vector-plot row expects to find in
    // the description.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\">"
           "<circle cx=\"60\" cy=\"40\" r=\"30\" fill=\"none\" stroke=\"navy\"/></svg>\n";
}

} // namespace

// What plotting scripts and report generators write, shown through the window
// as each kind is shown: pictures, vector plots, animations and documents,
// and never a file caught half-written.
class TestLoading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void eachKindOnThePicturePage_data();
    void eachKindOnThePicturePage();
    void aFileWrittenInStepsNeverShowsAsText_data();
    void aFileWrittenInStepsNeverShowsAsText();
    void aDamagedFileSettlesWhereItBelongs_data();
    void aDamagedFileSettlesWhereItBelongs();
    void aDocumentThatNeedsAPasswordSaysSo();
    void aRebuildKeepsThePageInView();

private:
    // Replaced before every row by init; replacing the unique_ptr destroys the previous
    // QTemporaryDir, so no row sees another row's files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestLoading::initTestCase()
{
    setUpApplication();
}

void TestLoading::init()
{
    // QtTest calls init before each data row, not only before each test function.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestLoading::eachKindOnThePicturePage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("description");
    // Columns are the file name, its bytes and a substring the description must contain; the PNG
    // is 30 by 20, so the row expects "30 by 20".
    QTest::newRow("still picture") << "plot.png" << TestFiles::encoded(TestFiles::filledImage(30, 20), "PNG")
                                   << "a picture of 30 by 20 pixels";
    QTest::newRow("vector plot") << "plot.svg" << plot() << "a vector picture of 120 by 80 pixels";
    // The three-colour GIF is expected as an animation and the one-colour GIF as a still picture,
    // so the frame count decides the kind, not the .gif extension.
    QTest::newRow("animation") << "progress.gif" << Fixtures::gif({Qt::red, Qt::green, Qt::blue}, 10, 0)
                               << "an animation of 16 by 12 pixels";
    QTest::newRow("one-frame GIF, a still picture")
        << "still.gif" << Fixtures::gif({Qt::red}, 10, 0) << "a picture of 16 by 12 pixels";
    QTest::newRow("PDF report") << "report.pdf" << Fixtures::pdf(3) << "page 1 of 3 of a document";
    // The .out name still gives a document page, so the PDF is recognised by its content rather
    // than its extension.
    QTest::newRow("PDF under another name") << "report.out" << Fixtures::pdf(2) << "page 1 of 2 of a document";
}

void TestLoading::eachKindOnThePicturePage()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, description);
    // The file is complete before the path is set, so the first load already sees all of it.
    QVERIFY(TestFiles::write(path(name), bytes));
    Window view;
    view.window.setWatchedPath(path(name));
    QTRY_COMPARE(view.tabs->currentIndex(), 1);
    QTRY_VERIFY2(view.description().contains(description), qPrintable(view.description()));
}

void TestLoading::aFileWrittenInStepsNeverShowsAsText_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("shownAfter");
    QTest::newRow("PNG") << TestFiles::encoded(TestFiles::filledImage(30, 20, Qt::red), "PNG")
                         << TestFiles::encoded(TestFiles::filledImage(300, 200, Qt::blue), "PNG")
                         << "a picture of 300 by 200 pixels";
    QTest::newRow("PDF") << Fixtures::pdf(2) << Fixtures::pdf(5) << "of 5 of a document";
}

// A generator that writes a file in place, in several steps: between them the
// file is recognisably a picture or a document that does not decode yet, and
// what was shown before stays.
void TestLoading::aFileWrittenInStepsNeverShowsAsText()
{
#ifndef Q_OS_LINUX
    // The check relies on inotify, which exists only on Linux.
    QSKIP("follows the loads' reads with inotify");
#else
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, shownAfter);
    const QString file = path(QStringLiteral("figure"));
    QVERIFY(TestFiles::write(file, before));
    Window view;
    view.window.setWatchedPath(file);
    QTRY_COMPARE(view.tabs->currentIndex(), 1);
    // Waits until the first version is shown; shownBefore is what must stay in place while the
    // second version is incomplete.
    QTRY_VERIFY(!view.description().contains(shownAfter));
    const QString shownBefore = view.description();
    // Both spies count from here on, and both must end at zero: no page switch and no text shown
    // at any point while the file grows.
    QSignalSpy pageChanges(view.tabs, &QTabWidget::currentChanged);
    QSignalSpy textChanges(view.edit, &QPlainTextEdit::textChanged);

    TestFiles::OpenCounter opens(file);
    QVERIFY(opens.isValid());
    // Only the first half of the new bytes is written in place; for the PNG row that is half of a
    // 300 by 200 picture's encoding.
    QVERIFY(TestFiles::write(file, after.left(after.size() / 2)));
    // A load has read the first half through.
    QTRY_VERIFY(opens.count() >= 2 && TestFiles::readOffset(file) < 0);
    QCOMPARE(view.description(), shownBefore);
    // The rest is appended, and the complete file must then replace the description without any
    // page change.
    QVERIFY(TestFiles::append(file, after.mid(after.size() / 2)));
    QTRY_VERIFY2(view.description().contains(shownAfter), qPrintable(view.description()));
    QCOMPARE(pageChanges.count(), 0);
    QCOMPARE(textChanges.count(), 0);
#endif
}

void TestLoading::aDamagedFileSettlesWhereItBelongs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    // A picture that no reader decodes shows as text, as any file no reader takes.
    const QByteArray png = TestFiles::encoded(TestFiles::filledImage(30, 20), "PNG");
    QTest::newRow("PNG cut short") << png.left(60)
                                   << QString(QChar(QChar::ReplacementCharacter)) + QStringLiteral("PNG");
    QTest::newRow("PDF of nothing but its header")
        << QByteArray("%PDF-1.7\n") << QStringLiteral("Error! Document cannot be shown: ");
    QTest::newRow("PDF cut short") << Fixtures::pdf(2).left(300) << QStringLiteral("Error! Document cannot be shown: ");
}

void TestLoading::aDamagedFileSettlesWhereItBelongs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString file = path(QStringLiteral("figure"));
    QVERIFY(TestFiles::write(file, bytes));
    Window view;
    view.window.setWatchedPath(file);
    // Once it has not changed for a second.
    QTRY_VERIFY_WITH_TIMEOUT(view.text().startsWith(shown.left(8)), 10000);
    QVERIFY2(view.text().startsWith(shown), qPrintable(view.text()));
    QCOMPARE(view.tabs->currentIndex(), 0);
    // An error must stay on one line.
    if (shown.startsWith(QLatin1String("Error!")))
        QVERIFY2(!view.text().contains(QLatin1Char('\n')), qPrintable(view.text()));
}

void TestLoading::aDocumentThatNeedsAPasswordSaysSo()
{
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    // The encrypted fixture is made by the qpdf tool at run time, so the test is skipped when that
    // tool is absent.
    if (qpdf.isEmpty())
        QSKIP("qpdf, which encrypts the fixture, is not installed (./run-tests installs it)");
    QVERIFY(TestFiles::write(path(QStringLiteral("plain.pdf")), Fixtures::pdf(1)));
    // qpdf --encrypt takes a user password, an owner password and a key length (here 256), then
    // the input and output files; execute returns the exit code, which must be 0.
    QCOMPARE(QProcess::execute(qpdf,
                               {QStringLiteral("--encrypt"), QStringLiteral("secret"), QStringLiteral("owner"),
                                QStringLiteral("256"), QStringLiteral("--"), path(QStringLiteral("plain.pdf")),
                                path(QStringLiteral("locked.pdf"))}),
             0);
    Window view;
    view.window.setWatchedPath(path(QStringLiteral("locked.pdf")));
    // The whole text is compared, so the message must end exactly at "password.".
    QTRY_COMPARE(view.text(), QStringLiteral("Error! Document cannot be shown: it needs a password."));
    QCOMPARE(view.tabs->currentIndex(), 0);
}

// LaTeX rebuilds its report again and again: the reader stays on the page
// being read, whatever the page count becomes; another file starts at the top.
void TestLoading::aRebuildKeepsThePageInView()
{
    const QString report = path(QStringLiteral("report.pdf"));
    QVERIFY(TestFiles::write(report, Fixtures::pdf(5)));
    Window view;
    view.window.setWatchedPath(report);
    QTRY_VERIFY(view.description().contains(QLatin1String("page 1 of 5")));
    QScrollBar *bar = view.area->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // Half the scroll range of five equal pages falls on the third page, as the next line expects.
    bar->setValue(bar->maximum() * 5 / 10);
    QTRY_VERIFY2(view.description().contains(QLatin1String("page 3 of 5")), qPrintable(view.description()));
    const int place = bar->value();

    QVERIFY(TestFiles::replace(report, Fixtures::pdf(8)));
    // After the rebuild to eight pages the view is still on page 3, and the next line requires the
    // same scroll value, not one rescaled to the new length.
    QTRY_VERIFY2(view.description().contains(QLatin1String("page 3 of 8")), qPrintable(view.description()));
    QCOMPARE(bar->value(), place);

    const QString other = path(QStringLiteral("other.pdf"));
    QVERIFY(TestFiles::write(other, Fixtures::pdf(4)));
    // A different path resets the view to the top, so the scroll value drops back to 0.
    view.window.setWatchedPath(other);
    QTRY_VERIFY2(view.description().contains(QLatin1String("page 1 of 4")), qPrintable(view.description()));
    QCOMPARE(bar->value(), 0);
}

QTEST_MAIN(TestLoading)
#include "tst_loading.moc"
