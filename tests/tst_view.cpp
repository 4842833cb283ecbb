/*
 * Runs a Tamberlo window against real files in a temporary directory and checks what it shows.
 * Pictures go to the label on tab 1, and text and error messages go to the plain text editor on
 * tab 0. Each test writes a file, points the window at it through View::watch, changes the file
 * and calls View::reload, then waits for the result with QTRY macros. Several tests check what a
 * reload of the same path keeps: scroll positions, the reader's selection and, for appends, the
 * very QTextDocument. A new path must start at the top. Tests that need FIFOs, permissions, /proc
 * or inotify are skipped where those are missing.
 */
#include "application.h"
#include "tamberlo.h"
#include "testfiles.h"
#include "text/terminal.h"
#include "text/textreader.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The exact message the editor must show for each file that cannot be read: a missing or locked
// file, a FIFO, an endless device, a directory.
const QString notReadable = QStringLiteral("Error! File not readable!");

// Tests compare this size with the picture's size, or with the 2 x 2 placeholder set beforehand,
// to tell whether the picture page was written.
QSize pixmapSize(const QLabel *label)
{
    return TestFiles::pixmapOf(label).size();
}

// The window's parts a reload writes, found by name as a user's tool would.
struct View
{
    // The object names must match those in the window; findChild returns null for a name it does
    // not find.
    explicit View(Tamberlo &window)
        : window(window)
        , tabs(window.findChild<QTabWidget *>(QStringLiteral("tabWidget")))
        , edit(window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit")))
        , label(window.findChild<QLabel *>(QStringLiteral("imageLabel")))
        , area(window.findChild<QScrollArea *>(QStringLiteral("imageScrollArea")))
    { }

    // Sets the path and asks for the reload its timer would ask for, at once.
    // The load runs in the background: tests wait for what it shows.
    void watch(const QString &path)
    {
        window.setWatchedPath(path);
        reload();
    }
    // invokeMethod calls the slot by name, so it must be a slot or invokable. The window lives in
    // the test's thread, so the call happens directly, not through the event queue.
    void reload() { QMetaObject::invokeMethod(&window, "updateViewWithContents"); }
    [[nodiscard]] QString text() const { return edit->toPlainText(); }

    // Held by reference: each test declares the Tamberlo before its View, so the window outlives
    // the View.
    Tamberlo &window;
    QTabWidget *tabs;
    QPlainTextEdit *edit;
    QLabel *label;
    QScrollArea *area;
};

} // namespace

// Each _data slot fills the rows for the test function of the same name. That function then runs
// once per row, with init called before each run.
class TestView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void showsContents_data();
    void showsContents();
    void unreadableFile();
    void turnsFromTextToPictureAndBack();
    void specialFiles_data();
    void specialFiles();
    void refusesTextOverTheLimit();
    void showsLargeValidPictures();
    void largePictureScrollsInsteadOfGrowingTheWindow();
    void keepsTheReadersPlace_data();
    void keepsTheReadersPlace();
    void comesBackAfterAGap_data();
    void comesBackAfterAGap();
    void newPathStartsAtTheTop();
    void aDoubleClickDuringTheHandOverOfALongText_data();
    void aDoubleClickDuringTheHandOverOfALongText();
    void keepsThePlaceInAPictureOfTheSameSize();
    void editorMatchesAWholeReadAfterEveryReload();
    void anUnchangedFileIsNotShownAgain();
    void followsTheEndAfterCtrlEnd();
    void aLongLoadShowsABusyPointer();

private:
    // init replaces this before every run, so the previous directory and its files are removed as
    // the old QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestView::initTestCase()
{
    setUpApplication();
}

void TestView::init()
{
    // Runs before every test function and every data row, so each run writes into an empty
    // directory.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestView::showsContents_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("pictureSize"); // invalid for text
    QTest::addColumn<QString>("text");

    // A default QSize is invalid. showsContents treats the rows that carry it as text.
    const QSize none;
    QTest::newRow("png") << "plot.png" << TestFiles::encoded(TestFiles::filledImage(7, 5), "PNG") << QSize(7, 5)
                         << QString();
    QTest::newRow("jpeg") << "photo.jpg" << TestFiles::encoded(TestFiles::filledImage(16, 8), "JPEG") << QSize(16, 8)
                          << QString();
    QTest::newRow("bmp") << "icon.bmp" << TestFiles::encoded(TestFiles::filledImage(9, 9), "BMP") << QSize(9, 9)
                         << QString();
    // The length is passed explicitly so that the zero bytes inside the data are kept rather than
    // ending the array.
    QTest::newRow("gif") << "dot.gif"
                         << QByteArray("GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0,\0\0\0\0"
                                       "\x01\0\x01\0\0\x02\x02\x44\x01\0;",
                                       43)
                         << QSize(1, 1) << QString();
    // No picture suffix, so the picture must be recognised from its contents.
    QTest::newRow("picture without a telling name")
        << "render.out" << TestFiles::encoded(TestFiles::filledImage(3, 4), "PNG") << QSize(3, 4) << QString();
    QTest::newRow("utf-8 text") << "notes.txt" << QByteArray("Gr\xc3\xbc\xc3\x9f\x65, \xe2\x82\xac, \xf0\x9f\x98\x80\n")
                                << none << QStringLiteral("Grüße, €, \U0001F600\n");
    QTest::newRow("utf-8 with bom") << "bom.txt" << QByteArray("\xef\xbb\xbf\xc3\xa9t\xc3\xa9") << none
                                    << QStringLiteral("été");
    // The CR LF pair comes out as a single line end, as in the crlf row.
    QTest::newRow("utf-16le with bom") << "le.txt" << QByteArray("\xff\xfe\xe9\0t\0\r\0\n\0", 10) << none
                                       << QStringLiteral("ét\n");
    QTest::newRow("utf-16be with bom") << "be.txt" << QByteArray("\xfe\xff\0\xe9\0t", 6) << none
                                       << QStringLiteral("ét");
    QTest::newRow("utf-32le with bom") << "32le.txt" << QByteArray("\xff\xfe\0\0\xe9\0\0\0", 8) << none
                                       << QStringLiteral("é");
    QTest::newRow("utf-32be with bom") << "32be.txt" << QByteArray("\0\0\xfe\xff\0\0\0\xe9", 8) << none
                                       << QStringLiteral("é");
    QTest::newRow("crlf line ends") << "dos.txt" << QByteArray("one\r\ntwo\r\n") << none
                                    << QStringLiteral("one\ntwo\n");
    // As in a terminal, a lone carriage return goes back to the line's start.
    QTest::newRow("bare cr") << "bar.txt" << QByteArray("one\rtwo\r") << none << QStringLiteral("two");
    // An empty file shows an empty text on the text tab, not the error message.
    QTest::newRow("empty file") << "empty.txt" << QByteArray() << none << QString();
    // Controls show as their pictures, so that nothing disappears unseen.
    QTest::newRow("binary bytes") << "data.bin" << QByteArray("\x01\x02\0\xfe", 4) << none
                                  << QStringLiteral("\u2401\u2402\u2400\ufffd");
    // A PNG signature cut short is not a picture. It falls back to text, with its controls shown
    // as their pictures and invalid bytes replaced.
    QTest::newRow("damaged picture") << "half.png" << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << none
                                     << QStringLiteral("\ufffdPNG\n\u241a\n\u2400\u2400");
    // Checks that a path outside ASCII reaches the file system intact.
    QTest::newRow("non-ascii file name") << QStringLiteral("Отчёт-ü.txt") << QByteArray("report") << none
                                         << QStringLiteral("report");
}

void TestView::showsContents()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, pictureSize);
    QFETCH(QString, text);

    Tamberlo window;
    View view(window);
    // What the other page shows must stay.
    view.edit->setPlainText(QStringLiteral("earlier text"));
    // Both pages are filled first, so whichever branch runs can check that the other page was left
    // alone.
    view.label->setPixmap(QPixmap::fromImage(TestFiles::filledImage(2, 2)));

    const QString file = path(fileName);
    QVERIFY(TestFiles::write(file, bytes));
    view.watch(file);

    if (pictureSize.isValid()) {
        // Tab 1 holds the picture and tab 0 the text.
        QTRY_COMPARE(view.tabs->currentIndex(), 1);
        QCOMPARE(pixmapSize(view.label), pictureSize);
        QCOMPARE(view.edit->toPlainText(), QStringLiteral("earlier text"));
    } else {
        QTRY_COMPARE(view.text(), text);
        QCOMPARE(view.tabs->currentIndex(), 0);
        // Text without controls, but tabs and line ends, reads as a text stream reads it.
        const QRegularExpression control(QStringLiteral("\\r(?!\\n)|[\\x{0}-\\x{8}\\x{b}\\x{c}\\x{e}-\\x{1f}\\x{7f}]"));
        // The pattern matches a CR not followed by LF, and every C0 control except tab, LF and CR,
        // plus DEL. Only rows free of these are compared with a plain QTextStream read, which
        // would keep such bytes. For example, the crlf row is compared, while the bare cr and
        // binary rows are not.
        if (!control.match(TextReader::decode(bytes)).hasMatch())
            QCOMPARE(view.edit->toPlainText(), TestFiles::readAsTextStream(file));
        QCOMPARE(pixmapSize(view.label), QSize(2, 2));
    }
}

void TestView::unreadableFile()
{
    Tamberlo window;
    View view(window);
    view.watch(path(QStringLiteral("missing.txt")));
    QTRY_COMPARE(view.text(), notReadable);
    QCOMPARE(view.tabs->currentIndex(), 0);

    const QString locked = path(QStringLiteral("locked.txt"));
    QVERIFY(TestFiles::write(locked, "secret"));
    // No permission bits at all. If the file still opens, the user is not kept out and the rest
    // cannot be tested.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    if (QFile(locked).open(QIODevice::ReadOnly))
        QSKIP("permissions do not keep this user out (running as root)");
    // Clearing the editor means the wait below sees the message written for locked.txt, not the
    // one left over from missing.txt.
    view.edit->clear();
    view.watch(locked);
    QTRY_COMPARE(view.text(), notReadable);
}

void TestView::turnsFromTextToPictureAndBack()
{
    // With no suffix, only the contents decide between text and picture on each reload.
    const QString file = path(QStringLiteral("changing"));
    Tamberlo window;
    View view(window);
    QVERIFY(TestFiles::write(file, "text first"));
    view.watch(file);
    QTRY_COMPARE(view.text(), QStringLiteral("text first"));
    QCOMPARE(view.tabs->currentIndex(), 0);
    QVERIFY(TestFiles::write(file, TestFiles::encoded(TestFiles::filledImage(4, 4), "PNG")));
    view.reload();
    QTRY_COMPARE(view.tabs->currentIndex(), 1);
    // While the picture is shown, the text page keeps its last text. After the switch back to
    // text, the label keeps the last picture.
    QCOMPARE(view.edit->toPlainText(), QStringLiteral("text first"));
    QVERIFY(TestFiles::write(file, "text first, then more"));
    view.reload();
    QTRY_COMPARE(view.text(), QStringLiteral("text first, then more"));
    QCOMPARE(view.tabs->currentIndex(), 0);
    QCOMPARE(pixmapSize(view.label), QSize(4, 4));
}

void TestView::specialFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("readable");
    // kind is either a path used as it stands (/dev/zero, /proc/self/status) or a keyword that
    // specialFiles turns into a file in the temporary directory. readable says whether contents or
    // notReadable are expected. /proc/self/status reports a size of 0 yet has contents.
    QTest::newRow("fifo") << "fifo" << false;
    QTest::newRow("endless device") << "/dev/zero" << false;
    QTest::newRow("directory") << "directory" << false;
    QTest::newRow("link to a device") << "link to /dev/urandom" << false;
    QTest::newRow("link to a regular file") << "link to a file" << true;
    QTest::newRow("regular file of size 0 with contents") << "/proc/self/status" << true;
}

void TestView::specialFiles()
{
#ifndef Q_OS_LINUX
    QSKIP("uses Linux special files");
#else
    QFETCH(QString, kind);
    QFETCH(bool, readable);

    QString file = kind;
    if (kind == QLatin1String("fifo")) {
        file = path(QStringLiteral("fifo"));
        // A FIFO with no writer. Opening it for reading would wait until a writer appears, and the
        // test must still see the error and a live event loop.
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == QLatin1String("directory")) {
        file = m_dir->path();
    } else if (kind == QLatin1String("link to /dev/urandom")) {
        file = path(QStringLiteral("random"));
        QVERIFY(QFile::link(QStringLiteral("/dev/urandom"), file));
    } else if (kind == QLatin1String("link to a file")) {
        QVERIFY(TestFiles::write(path(QStringLiteral("target.txt")), "through the link"));
        file = path(QStringLiteral("link.txt"));
        QVERIFY(QFile::link(path(QStringLiteral("target.txt")), file));
    }

    Tamberlo window;
    View view(window);
    view.watch(file);
    if (readable)
        QTRY_VERIFY(view.text() != notReadable && !view.text().isEmpty());
    else
        QTRY_COMPARE(view.text(), notReadable);
    QCOMPARE(view.tabs->currentIndex(), 0);

    // The window still answers.
    bool fired = false;
    // A zero-delay timer fires only when the event loop runs, so this proves the window is not
    // stuck on the FIFO or the endless device.
    QTimer::singleShot(0, this, [&] { fired = true; });
    QTRY_VERIFY(fired);
#endif
}

// Only UTF-8 can be shown from a line in the middle: a larger text in another
// encoding is refused.
void TestView::refusesTextOverTheLimit()
{
    const QString file = path(QStringLiteral("huge.log"));
    {
        QFile sparse(file);
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.write("\xff\xfe") == 2);
        // A 2-byte UTF-16LE byte-order mark, then a resize to 300 << 20 = 314,572,800 bytes. The
        // rest reads as zeros without being written, so the file is large but not in UTF-8.
        QVERIFY(sparse.resize(qint64(300) << 20));
    }
    Tamberlo window;
    View view(window);
    view.watch(file);
    QTRY_VERIFY(view.text().startsWith(QLatin1String("Error!")));
    QCOMPARE(view.tabs->currentIndex(), 0);
    const QString message = view.edit->toPlainText();
    QVERIFY2(message.startsWith(QLatin1String("Error!")), qPrintable(message));
    // The single-line message must name the file's size as 300.0 MiB and also contain 72 MiB.
    QVERIFY2(message.contains(QLatin1String("300.0 MiB")) && message.contains(QLatin1String("72 MiB")),
             qPrintable(message));
    QVERIFY(!message.contains(QLatin1Char('\n')));

    // Once it is small enough again, it is shown.
    QVERIFY(TestFiles::write(file, QByteArray("\xff\xfeo\0k\0", 6)));
    view.reload();
    QTRY_COMPARE(view.text(), QStringLiteral("ok"));
}

void TestView::showsLargeValidPictures()
{
    // 9000 x 9000 decodes to over 300 MB: more than Qt 6 allows by default.
    const QString file = path(QStringLiteral("large.png"));
    {
        // A single-colour picture compresses to a small file, yet it must be decoded at its full
        // 9000 x 9000. The 20 second wait below allows for that.
        QImage image(9000, 9000, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(file, "PNG", 50));
    }
    Tamberlo window;
    View view(window);
    view.watch(file);
    QTRY_COMPARE_WITH_TIMEOUT(view.tabs->currentIndex(), 1, 20000);
    QCOMPARE(pixmapSize(view.label), QSize(9000, 9000));
}

void TestView::largePictureScrollsInsteadOfGrowingTheWindow()
{
    const QString photo = path(QStringLiteral("photo.jpg"));
    QVERIFY(TestFiles::filledImage(4000, 3000).save(photo, "JPEG"));
    Tamberlo window;
    View view(window);
    // The window is shown before loading, so its size can be recorded and compared once the 4000 x
    // 3000 photo is in.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize before = window.size();

    view.watch(photo);
    QTRY_COMPARE(view.tabs->currentIndex(), 1);
    QTRY_VERIFY(view.area->horizontalScrollBar()->maximum() > 0 && view.area->verticalScrollBar()->maximum() > 0);
    QCOMPARE(window.size(), before);
    auto *button = window.findChild<QPushButton *>(QStringLiteral("pushButton"));
    // The button must still lie fully inside the window, so the picture did not push it out.
    QVERIFY(window.rect().contains(QRect(button->mapTo(&window, QPoint(0, 0)), button->size())));

    // A small picture sits at its natural size, at the left, centred vertically.
    const QString small = path(QStringLiteral("small.png"));
    QVERIFY(TestFiles::filledImage(20, 10).save(small, "PNG"));
    view.watch(small);
    QTRY_COMPARE(pixmapSize(view.label), QSize(20, 10));
    // A small picture leaves no vertical range. The label fills the viewport, and the alignment
    // places the 20 x 10 pixmap inside it.
    QTRY_COMPARE(view.area->verticalScrollBar()->maximum(), 0);
    QCOMPARE(view.label->size(), view.area->viewport()->size());
    QCOMPARE(pixmapSize(view.label), QSize(20, 10));
    QCOMPARE(view.label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
}

void TestView::keepsTheReadersPlace_data()
{
    QTest::addColumn<bool>("atEnd");
    QTest::addColumn<bool>("rewrite");
    QTest::addColumn<int>("lines");
    // A long text arrives in several pieces, and its old document is let go of.
    for (const int lines : {3000, 150000}) {
        // Each length gives four rows: middle or end, crossed with append or rewrite. The long
        // rows are 150000 lines.
        const QByteArray size = lines > 3000 ? " (long)" : "";
        QTest::addRow("middle, file grows%s", size.constData()) << false << false << lines;
        QTest::addRow("middle, file rewritten%s", size.constData()) << false << true << lines;
        QTest::addRow("end, file grows%s", size.constData()) << true << false << lines;
        QTest::addRow("end, file rewritten longer%s", size.constData()) << true << true << lines;
    }
}

void TestView::keepsTheReadersPlace()
{
    QFETCH(bool, atEnd);
    QFETCH(bool, rewrite);
    QFETCH(int, lines);

    // The lines end in a newline, so the document has one empty block more than there are lines:
    // 3000 lines give 3001 blocks.
    QByteArray contents = TestFiles::numberedLines("report line", lines);
    const QString file = path(QStringLiteral("report.txt"));
    QVERIFY(TestFiles::write(file, contents));

    Tamberlo window;
    View view(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view.watch(file);
    QScrollBar *bar = view.edit->verticalScrollBar();
    QTRY_COMPARE(view.edit->document()->blockCount(), lines + 1);
    QTRY_VERIFY(bar->maximum() > 1000);
    const QFont font = view.edit->font();
    // The reader's place is either the bottom or the middle of the range.
    const int place = atEnd ? bar->maximum() : bar->maximum() / 2;
    bar->setValue(place);
    QTextCursor selection(view.edit->document());
    selection.setPosition(20000);
    selection.setPosition(20012, QTextCursor::KeepAnchor);
    view.edit->setTextCursor(selection);
    // Setting the text cursor may scroll to show it, so the place is set again afterwards.
    bar->setValue(place);
    const int maximumBefore = bar->maximum();
    // Only an append builds on what is shown: the same document, the same blocks.
    QTextDocument *const document = view.edit->document();
    // 7 is a marker. A document built anew has -1 there, the default user state of a block, so the
    // checks below can tell whether the old blocks survived.
    document->firstBlock().setUserState(7);

    const QByteArray more = TestFiles::numberedLines("new line", 200);
    if (rewrite) {
        // Capitalising the first six bytes makes the new contents no longer start with the old
        // ones, so the window cannot treat the change as an append.
        contents.replace(0, 6, "REPORT");
        QVERIFY(TestFiles::replace(file, contents + more));
    } else {
        QVERIFY(TestFiles::append(file, more));
    }
    view.reload();
    // The 200 appended lines add 200 blocks to the lines + 1 there were.
    QTRY_COMPARE(view.edit->document()->blockCount(), lines + 201);
    QCOMPARE(view.text(), QString::fromLatin1(contents + more));
    if (!rewrite) {
        QCOMPARE(view.edit->document(), document);
        QCOMPARE(view.edit->document()->firstBlock().userState(), 7);
    } else {
        QCOMPARE(view.edit->document()->firstBlock().userState(), -1);
    }
    // A new document for the text keeps the editor's settings.
    QCOMPARE(view.edit->tabStopDistance(), 4.0);
    QCOMPARE(view.edit->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(view.edit->document()->defaultFont(), font);

    // At the end, the bar must follow the grown range to its new maximum. In the middle, both the
    // value and the 20000 to 20012 selection must stay.
    if (atEnd) {
        QVERIFY(bar->maximum() > maximumBefore);
        QCOMPARE(bar->value(), bar->maximum());
    } else {
        QCOMPARE(bar->value(), place);
        QCOMPARE(view.edit->textCursor().anchor(), 20000);
        QCOMPARE(view.edit->textCursor().position(), 20012);
    }
    // Paging goes on from the reader's place, not from the top.
    if (!atEnd) {
        // PageDown must move the cursor on from the selection at 20012, not from position 0.
        QTest::keyClick(view.edit, Qt::Key_PageDown);
        QVERIFY(view.edit->textCursor().position() > 20012);
    }
}

void TestView::comesBackAfterAGap_data()
{
    QTest::addColumn<QString>("gap");
    QTest::addColumn<bool>("readerSelected");
    // Five gaps, each with and without a selection, give ten rows.
    for (const char *gap : {"none, rewritten", "deleted", "replaced by a folder", "replaced by a FIFO", "unreadable"}) {
        QTest::addRow("%s", gap) << QString::fromLatin1(gap) << false;
        QTest::addRow("%s, with the reader's selection", gap) << QString::fromLatin1(gap) << true;
    }
}

// A file that is briefly gone or unreadable comes back as any rewrite of the
// same path does: at the reader's place, with no selection but the reader's.
void TestView::comesBackAfterAGap()
{
#ifndef Q_OS_UNIX
    QSKIP("uses a FIFO and permissions as Unix has them");
#else
    QFETCH(QString, gap);
    QFETCH(bool, readerSelected);
    if (gap == QLatin1String("unreadable") && geteuid() == 0)
        QSKIP("permissions do not keep this user out (running as root)");
    const QByteArray contents = TestFiles::numberedLines("report line", 3000);
    const QString file = path(QStringLiteral("report.txt"));
    QVERIFY(TestFiles::write(file, contents));

    Tamberlo window;
    View view(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view.watch(file);
    QScrollBar *bar = view.edit->verticalScrollBar();
    QTRY_COMPARE(view.edit->document()->blockCount(), 3001);
    QTRY_VERIFY(bar->maximum() > 1000);
    const int place = bar->maximum() / 2;
    if (readerSelected) {
        QTextCursor selection(view.edit->document());
        selection.setPosition(20000);
        selection.setPosition(20012, QTextCursor::KeepAnchor);
        view.edit->setTextCursor(selection);
    }
    bar->setValue(place);

    if (gap == QLatin1String("deleted")) {
        QVERIFY(QFile::remove(file));
    } else if (gap == QLatin1String("replaced by a folder")) {
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("report.txt")));
    } else if (gap == QLatin1String("replaced by a FIFO")) {
        QVERIFY(QFile::remove(file));
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (gap == QLatin1String("unreadable")) {
        QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions()));
    }
    // Every gap but the plain rewrite is reloaded once while it lasts, so the window shows
    // notReadable before the file returns.
    if (!gap.startsWith(QLatin1String("none"))) {
        view.reload();
        QTRY_COMPARE(view.text(), notReadable);
    }

    // Each gap is undone before the same contents are written back.
    if (gap == QLatin1String("replaced by a folder"))
        QVERIFY(QDir(m_dir->path()).rmdir(QStringLiteral("report.txt")));
    else if (gap == QLatin1String("replaced by a FIFO"))
        QVERIFY(QFile::remove(file));
    else if (gap == QLatin1String("unreadable"))
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(TestFiles::replace(file, contents));
    view.reload();
    QTRY_COMPARE(view.text(), QString::fromLatin1(contents));
    QCOMPARE(bar->value(), place);
    // Without a selection from the reader, there must be none after the return, so the window does
    // not leave a selection of its own behind.
    QCOMPARE(view.edit->textCursor().hasSelection(), readerSelected);
    if (readerSelected) {
        QCOMPARE(view.edit->textCursor().anchor(), 20000);
        QCOMPARE(view.edit->textCursor().position(), 20012);
    }
#endif
}

void TestView::newPathStartsAtTheTop()
{
    QVERIFY(TestFiles::write(path(QStringLiteral("a.txt")), TestFiles::numberedLines("line", 2000)));
    const QByteArray second = TestFiles::numberedLines("other line", 2000);
    QVERIFY(TestFiles::write(path(QStringLiteral("b.txt")), second));

    Tamberlo window;
    View view(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view.watch(path(QStringLiteral("a.txt")));
    QScrollBar *bar = view.edit->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 100);
    bar->setValue(bar->maximum() / 2);
    // The scroll bar and the cursor must both be back at 0 for b.txt.
    view.watch(path(QStringLiteral("b.txt")));
    QTRY_COMPARE(view.text(), QString::fromLatin1(second));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(view.edit->textCursor().position(), 0);
}

void TestView::aDoubleClickDuringTheHandOverOfALongText_data()
{
    QTest::addColumn<bool>("doubleClicked");
    QTest::newRow("after a double click") << true;
    QTest::newRow("without one") << false;
}

// A long text's old document is destroyed away from the window, but never
// while the editor may still hold cursors into it: those of a double or
// triple click stay in the document they were made in until a later click.
void TestView::aDoubleClickDuringTheHandOverOfALongText()
{
    QFETCH(bool, doubleClicked);
    // 150000 lines, as in the long rows of keepsTheReadersPlace.
    const QByteArray contents = TestFiles::numberedLines("word", 150000);
    const QString file = path(QStringLiteral("long.log"));
    QVERIFY(TestFiles::write(file, contents));

    Tamberlo window;
    View view(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view.watch(file);
    QTRY_COMPARE(view.edit->document()->blockCount(), 150001);
    QWidget *viewport = view.edit->viewport();
    // The cursor rectangle at the start of the document, moved 8 pixels right, lands inside the
    // first word, which is word.
    const QPoint onAWord(view.edit->cursorRect(QTextCursor(view.edit->document())).center() + QPoint(8, 0));
    if (doubleClicked) {
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, onAWord);
        QCOMPARE(view.edit->textCursor().selectedText(), QStringLiteral("word"));
    }

    QPointer<QTextDocument> old = view.edit->document();
    QThread *destroyedOn = nullptr;
    // A direct connection runs the lambda in the thread that destroys the document, so the lambda
    // records where the destruction happened.
    connect(
        old, &QObject::destroyed, this, [&] { destroyedOn = QThread::currentThread(); }, Qt::DirectConnection);
    // The word new at the front makes this a rewrite, so the window builds a new document and lets
    // the old one go.
    QVERIFY(TestFiles::replace(file, "new " + contents));
    view.reload();
    // Double clicks and a drag while the new text fills in.
    QTRY_VERIFY(view.edit->document() != old);
    // Three rounds of double click, then a synthetic move with the left button held, then a
    // release, all while the new text fills in.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, onAWord);
        QMouseEvent drag(QEvent::MouseMove, onAWord + QPoint(60, 20), viewport->mapToGlobal(onAWord + QPoint(60, 20)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drag);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, onAWord + QPoint(60, 20));
    }
    // QPointer becomes null once the old document is destroyed. It must be destroyed on the test's
    // thread exactly when a double click came before the reload.
    QTRY_VERIFY(old.isNull());
    QCOMPARE(destroyedOn == QThread::currentThread(), doubleClicked);
    QTRY_COMPARE(view.edit->document()->blockCount(), 150001);
    QCOMPARE(view.text(), QString::fromLatin1("new " + contents));
}

void TestView::keepsThePlaceInAPictureOfTheSameSize()
{
    const QString render = path(QStringLiteral("render.png"));
    // 2000 x 1500 is larger than the viewport on both axes, so both scroll bars get ranges above
    // 500.
    QVERIFY(TestFiles::filledImage(2000, 1500, Qt::red).save(render, "PNG"));
    Tamberlo window;
    View view(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view.watch(render);
    QScrollBar *horizontal = view.area->horizontalScrollBar();
    QScrollBar *vertical = view.area->verticalScrollBar();
    QTRY_VERIFY(horizontal->maximum() > 500 && vertical->maximum() > 500);
    horizontal->setValue(300);
    vertical->setValue(200);

    QVERIFY(TestFiles::replace(render, TestFiles::encoded(TestFiles::filledImage(2000, 1500, Qt::blue), "PNG")));
    // The pixmap's cacheKey changes when a new pixmap is set, which shows that the blue picture
    // has arrived.
    const qint64 red = TestFiles::pixmapOf(view.label).cacheKey();
    view.reload();
    QTRY_VERIFY(TestFiles::pixmapOf(view.label).cacheKey() != red);
    QCOMPARE(horizontal->value(), 300);
    QCOMPARE(vertical->value(), 200);

    const QString other = path(QStringLiteral("other.png"));
    QVERIFY(TestFiles::filledImage(2000, 1500, Qt::green).save(other, "PNG"));
    const qint64 blue = TestFiles::pixmapOf(view.label).cacheKey();
    view.watch(other);
    QTRY_VERIFY(TestFiles::pixmapOf(view.label).cacheKey() != blue);
    // A different path starts at the top left, even though its size is the same.
    QCOMPARE(horizontal->value(), 0);
    QCOMPARE(vertical->value(), 0);
}

// Random appends, rewrites and truncations, reloaded by the window itself:
// after each reload the editor holds exactly what a whole reload would show.
void TestView::editorMatchesAWholeReadAfterEveryReload()
{
    // The pieces mix line ends, control bytes and fragments of multi-byte text, so a random append
    // can stop inside a character and the next one complete it.
    static const QByteArray pieces[] = {
        "a log line\n",     "crlf\r\n",     "\r",       "caf\xc3\xa9",       "\xe2\x82", "\xac",
        "\xf0\x9f\x98\x80", "\xef\xbb\xbf", "\xff\xfe", QByteArray("\0", 1), "\xc3",     "\t",
    };
    // The fixed seed makes every run go through the same 400 steps.
    QRandomGenerator random(42);
    const QString file = path(QStringLiteral("random.txt"));
    QByteArray contents = "start\n";
    QVERIFY(TestFiles::write(file, contents));

    Tamberlo window;
    View view(window);
    view.watch(file);
    for (int step = 0; step < 400; ++step) {
        // 0 to 74 appends one to four pieces, 75 to 84 rewrites the file, and 85 to 94 cuts it to
        // a random length from 0 to its full size. 95 to 99 changes nothing, yet the file is still
        // reloaded.
        const quint32 action = random.bounded(100);
        if (action < 75) {
            QByteArray piece;
            for (int n = 1 + int(random.bounded(4)); n > 0; --n)
                piece += pieces[random.bounded(int(std::size(pieces)))];
            contents += piece;
            QVERIFY(TestFiles::append(file, piece));
        } else if (action < 85) {
            contents = pieces[random.bounded(int(std::size(pieces)))] + QByteArray("rewritten\r\n");
            QVERIFY(TestFiles::replace(file, contents));
        } else if (action < 95) {
            contents.truncate(int(random.bounded(contents.size() + 1)));
            QVERIFY(TestFiles::write(file, contents));
        }
        view.reload();

        // The expected text comes from a fresh Terminal fed the whole decoded file. toRawText
        // compares both documents with their block separators as stored.
        Terminal terminal;
        QTextDocument whole;
        whole.setPlainText(terminal.feed(TextReader::decode(contents)).text);
        QTRY_COMPARE(view.edit->document()->toRawText(), whole.toRawText());
    }
}

// Ctrl+End is how readers go to the end; from there they follow the end.
void TestView::anUnchangedFileIsNotShownAgain()
{
#ifndef Q_OS_LINUX
    QSKIP("counts opens with inotify");
#else
    const QString file = path(QStringLiteral("report.txt"));
    QVERIFY(TestFiles::write(file, TestFiles::numberedLines("report line", 100000)));
    // Counts the times the file is opened; the count is watched through opens.notifier().
    TestFiles::OpenCounter opens(file);
    QVERIFY(opens.isValid());
    Tamberlo window;
    View view(window);
    // Only the path is set here, with no reload asked for, and the text still arrives.
    window.setWatchedPath(file);
    QTRY_COMPARE(view.edit->document()->blockCount(), 100001);
    // Until nothing more happens to the file.
    QSignalSpy activity(opens.notifier(), &QSocketNotifier::activated);
    // Waits until 700 ms pass with no activity on the notifier.
    while (activity.wait(700)) { }
    const int before = opens.count();

    QSignalSpy changes(view.edit, &QPlainTextEdit::textChanged);
    view.reload();
    // The load read the file through, and what it found changes nothing.
    QTRY_COMPARE(opens.count(), before + 1);
    QTRY_VERIFY(TestFiles::readOffset(file) < 0);
    // No textChanged for 700 ms, and the text tab stays current.
    QVERIFY(!changes.wait(700));
    QCOMPARE(view.tabs->currentIndex(), 0);
#endif
}

void TestView::followsTheEndAfterCtrlEnd()
{
    const QString file = path(QStringLiteral("growing.log"));
    QVERIFY(TestFiles::write(file, TestFiles::numberedLines("line", 500)));
    Tamberlo window;
    View view(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view.watch(file);
    QTRY_COMPARE(view.edit->document()->blockCount(), 501);
    QScrollBar *bar = view.edit->verticalScrollBar();
    QCOMPARE(bar->value(), 0);

    // Ctrl+End moves the view down; from then on each reload must leave the bar at its maximum.
    QTest::keyClick(view.edit, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(bar->value() > 0);
    for (int round = 1; round <= 3; ++round) {
        QVERIFY(TestFiles::append(file, TestFiles::numberedLines("more", 50 * round)));
        view.reload();
        // The appends add up: 50, then 100, then 150 lines give 551, 651 and 801 blocks after
        // rounds 1, 2 and 3.
        QTRY_COMPARE(view.edit->document()->blockCount(), 501 + 50 * round * (round + 1) / 2);
        QCOMPARE(bar->value(), bar->maximum());
    }
}

void TestView::aLongLoadShowsABusyPointer()
{
    const QString file = path(QStringLiteral("large.log"));
    QVERIFY(TestFiles::write(file, TestFiles::numberedLines("a line of a large log", 1000000)));
    Tamberlo window;
    View view(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *page = window.findChild<QWidget *>(QStringLiteral("textTab"));
    // WA_SetCursor is unset while no cursor has been set on the page.
    QVERIFY(!page->testAttribute(Qt::WA_SetCursor));

    view.watch(file);
    // While the million-line file loads, both the text page and the editor's viewport show a busy
    // pointer.
    QTRY_VERIFY(page->testAttribute(Qt::WA_SetCursor));
    QCOMPARE(page->cursor().shape(), Qt::BusyCursor);
    QCOMPARE(view.edit->viewport()->cursor().shape(), Qt::BusyCursor);
    // The window answers meanwhile: the text fills in while the pointer is busy.
    QVERIFY(view.edit->document()->blockCount() < 1000001);

    // Up to 60 seconds for all 1000001 blocks. Then the page's cursor is unset again and the
    // viewport goes back to the I-beam.
    QTRY_COMPARE_WITH_TIMEOUT(view.edit->document()->blockCount(), 1000001, 60000);
    QTRY_VERIFY(!page->testAttribute(Qt::WA_SetCursor));
    QCOMPARE(view.edit->viewport()->cursor().shape(), Qt::IBeamCursor);
}

QTEST_MAIN(TestView)
#include "tst_view.moc"
