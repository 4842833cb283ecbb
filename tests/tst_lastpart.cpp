#include "application.h"
#include "load/loadsession.h"
#include "tamberlo.h"
#include "testfiles.h"
#include "text/terminal.h"
#include "text/textreader.h"
#include "text/textview.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

namespace {

// The size over which a text shows its last part, lowered from the program's
// own through the session's seam for tests, so that the files stay small. It
// is larger than the first piece, so that the end of the file comes first.
constexpr qint64 limit = 256 * 1024;

// The window of a test, with the parts a reader of a file shown in part sees.
struct Window
{
    Window()
        : edit(window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit")))
        , note(window.findChild<QWidget *>(QStringLiteral("shownPartNote")))
        , noteText(window.findChild<QLabel *>(QStringLiteral("shownPartText")))
        , view(window.findChild<TextView *>())
        , loading(window.findChild<LoadSession *>(QStringLiteral("loading")))
    {
        loading->setMaxTextBytes(limit);
        window.resize(500, 400);
        window.show();
    }

    void watch(const QString &path)
    {
        window.setWatchedPath(path);
        reload();
    }
    void reload() { QMetaObject::invokeMethod(&window, "updateViewWithContents"); }
    [[nodiscard]] QScrollBar *bar() const { return edit->verticalScrollBar(); }
    [[nodiscard]] QString topLine() const { return edit->cursorForPosition(QPoint(1, 1)).block().text(); }

    Tamberlo window;
    QPlainTextEdit *edit;
    QWidget *note;
    QLabel *noteText;
    TextView *view;
    LoadSession *loading;
};

// The first line that begins in the last part of the file, as the view shows it.
qint64 partStart(const QByteArray &contents, qint64 maxBytes)
{
    if (contents.size() <= maxBytes)
        return 0;
    return contents.indexOf('\n', contents.size() - maxBytes - 1) + 1;
}

QString noteFor(qint64 shownFrom, qint64 fileSize)
{
    const QLocale locale;
    const auto size
        = [&locale](qint64 bytes) { return locale.formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat); };
    return QStringLiteral("Showing the last %1 of %2: the %3 before it are left out.")
        .arg(size(fileSize - shownFrom), size(fileSize), size(shownFrom));
}

QByteArray logLines(const QByteArray &what, int from, int count)
{
    QByteArray lines;
    for (int i = from; i < from + count; ++i)
        lines += "2026-12-11 14:00:00 " + what + ' ' + QByteArray::number(i) + " state ok\n";
    return lines;
}

// The text shown once the load of these contents is all in, ASCII only: the
// file from where the text shown begins in it.
qint64 shownStart(const Window &window, const QByteArray &contents)
{
    return contents.size() - window.edit->document()->characterCount() + 1;
}

} // namespace

class TestLastPart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void showsTheEndOfALargeLogAtOnce();
    void followsAppendsAndMovesOn();
    void keepsTheReadersLinesWhileTheFrontGoes_data();
    void keepsTheReadersLinesWhileTheFrontGoes();
    void showsTheNewEndOfARewrite_data();
    void showsTheNewEndOfARewrite();
    void thePartBeforeTheEndGoesInAboveTheReader();

private:
    // Waits until the view holds all of these contents' load, which end a line.
    static bool shows(const Window &window, const QByteArray &contents);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestLastPart::initTestCase()
{
    setUpApplication();
}

void TestLastPart::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

bool TestLastPart::shows(const Window &window, const QByteArray &contents)
{
    const QString lastLine = QString::fromLatin1(contents.mid(contents.lastIndexOf('\n', contents.size() - 2) + 1));
    return QTest::qWaitFor(
        [&] {
            return !window.view->isFilling()
                && window.edit->document()->lastBlock().previous().text() == lastLine.chopped(1);
        },
        20000);
}

// A file over the limit shows its last part, from a line start, and its end
// first; it says how much of the file comes before, in a bar and to screen
// readers.
void TestLastPart::showsTheEndOfALargeLogAtOnce()
{
    const QByteArray contents = logLines("worker step", 0, 40000);
    const QString file = path(QStringLiteral("large.log"));
    QVERIFY(TestFiles::write(file, contents));
    Window window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.window));
    QString firstShown;
    connect(window.edit, &QPlainTextEdit::textChanged, this, [&] {
        if (firstShown.isEmpty() && !window.edit->document()->isEmpty())
            firstShown = window.edit->document()->lastBlock().previous().text();
    });
    window.watch(file);
    QVERIFY(shows(window, contents));

    QCOMPARE(firstShown, QStringLiteral("2026-12-11 14:00:00 worker step 39999 state ok"));
    const qint64 start = partStart(contents, limit);
    QCOMPARE(window.edit->toPlainText(), QString::fromLatin1(contents.mid(start)));
    QCOMPARE(window.bar()->value(), window.bar()->maximum());
    QVERIFY(window.edit->textCursor().atEnd());
    QVERIFY(window.note->isVisible());
    QCOMPARE(window.noteText->text(), noteFor(start, contents.size()));
    QVERIFY2(window.edit->accessibleDescription().endsWith(window.noteText->text()),
             qPrintable(window.edit->accessibleDescription()));
}

// Appends go after the text shown, in the same document; the part shown moves
// on, dropping lines from the front, and the note follows.
void TestLastPart::followsAppendsAndMovesOn()
{
    QByteArray contents = logLines("worker step", 0, 12000);
    const QString file = path(QStringLiteral("growing.log"));
    QVERIFY(TestFiles::write(file, contents));
    Window window;
    window.watch(file);
    QVERIFY(shows(window, contents));
    QTextDocument *document = window.edit->document();
    const qint64 firstStart = shownStart(window, contents);
    QSignalSpy begins(window.loading, &LoadSession::textBegins);
    int removedAtTheFront = 0;
    connect(document, &QTextDocument::contentsChange, this, [&](int position, int removed, int) {
        if (position == 0 && removed > 0)
            ++removedAtTheFront;
    });

    for (int round = 0; round < 12; ++round) {
        const QByteArray more = logLines("appended " + QByteArray::number(round), 0, 600);
        contents += more;
        QVERIFY(TestFiles::append(file, more));
        window.reload();
        QVERIFY(shows(window, contents));
        QCOMPARE(window.edit->document(), document);
        const qint64 start = shownStart(window, contents);
        QCOMPARE(contents.at(start - 1), '\n');
        QVERIFY(contents.size() - start <= TextTail::mostShown(limit));
        QCOMPARE(window.bar()->value(), window.bar()->maximum());
        QCOMPARE(window.noteText->text(), noteFor(start, contents.size()));
    }
    // Every append was added to what was shown, never shown anew.
    QVERIFY(!begins.isEmpty());
    for (const QList<QVariant> &begin : begins)
        QCOMPARE(begin.at(0).toBool(), false);
    QVERIFY(removedAtTheFront > 0);
    QVERIFY(shownStart(window, contents) > firstStart + limit / 2);
}

void TestLastPart::keepsTheReadersLinesWhileTheFrontGoes_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::newRow("lines that stay") << false;
    QTest::newRow("lines that go") << true;
}

// A reader who scrolled up keeps the lines they look at in view while lines
// before them go, unless those are among the lines that go: then the view
// begins with the first line left.
void TestLastPart::keepsTheReadersLinesWhileTheFrontGoes()
{
    QFETCH(bool, dropped);
    QByteArray contents = logLines("worker step", 0, 12000);
    const QString file = path(QStringLiteral("read.log"));
    QVERIFY(TestFiles::write(file, contents));
    Window window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.window));
    window.watch(file);
    QVERIFY(shows(window, contents));
    window.bar()->setValue(dropped ? 10 : window.bar()->maximum() / 2);
    const QString looked = window.topLine();
    const QString firstBefore = window.edit->document()->firstBlock().text();

    // Enough for the front to move on by some lines, not by half.
    const QByteArray more = logLines("appended", 0, 800);
    contents += more;
    QVERIFY(TestFiles::append(file, more));
    window.reload();
    QVERIFY(shows(window, contents));
    QVERIFY(window.edit->document()->firstBlock().text() != firstBefore);
    if (dropped) {
        QCOMPARE(window.bar()->value(), 0);
        QCOMPARE(window.topLine(), window.edit->document()->firstBlock().text());
    } else {
        QCOMPARE(window.topLine(), looked);
    }
}

void TestLastPart::showsTheNewEndOfARewrite_data()
{
    QTest::addColumn<QByteArray>("rewritten");
    QTest::addColumn<bool>("inPlace"); // written over, rather than renamed over
    QTest::newRow("shorter, still large") << logLines("rewritten", 0, 9000) << true;
    QTest::newRow("longer, renamed over") << logLines("new run", 0, 30000) << false;
    QTest::newRow("small again") << logLines("small", 0, 100) << true;
}

// Anything but an append shows the new file: its new last part, at its end,
// or all of it once it is small again.
void TestLastPart::showsTheNewEndOfARewrite()
{
    QFETCH(QByteArray, rewritten);
    QFETCH(bool, inPlace);
    const QByteArray contents = logLines("worker step", 0, 20000);
    const QString file = path(QStringLiteral("rewritten.log"));
    QVERIFY(TestFiles::write(file, contents));
    Window window;
    window.watch(file);
    QVERIFY(shows(window, contents));
    window.bar()->setValue(window.bar()->maximum() / 2);

    QVERIFY(inPlace ? TestFiles::write(file, rewritten) : TestFiles::replace(file, rewritten));
    window.reload();
    QVERIFY(shows(window, rewritten));
    const qint64 start = partStart(rewritten, limit);
    QCOMPARE(window.edit->toPlainText(), QString::fromLatin1(rewritten.mid(start)));
    if (start > 0) {
        QCOMPARE(window.bar()->value(), window.bar()->maximum());
        QCOMPARE(window.noteText->text(), noteFor(start, rewritten.size()));
    } else {
        QVERIFY(window.note->isHidden());
        QCOMPARE(window.edit->accessibleDescription().endsWith(QLatin1String("shown as read-only text.")), true);
    }
}

// The end of a file shown in part goes in first and the rest before it: a
// reader who scrolled up meanwhile keeps the lines they look at in view.
void TestLastPart::thePartBeforeTheEndGoesInAboveTheReader()
{
    QPlainTextEdit edit;
    edit.resize(400, 300);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    TextView view(&edit);
    const QByteArray before = logLines("before the end", 0, 3000);
    // Its first line in colour, which stays with that line.
    const QByteArray red = "\x1b[31mred\x1b[0m\n";
    const QByteArray end = red + logLines("the end", 0, 1000);
    const QString endText = QStringLiteral("red\n") + QString::fromLatin1(logLines("the end", 0, 1000));
    const auto output = [](const QByteArray &bytes) { return Terminal().feed(QString::fromLatin1(bytes)); };
    const qint64 shownFrom = 1000;
    const qint64 fileEnd = shownFrom + before.size() + end.size();
    QSignalSpy shownPart(&view, &TextView::shownPartChanged);

    view.begin(true, false);
    TextPlace place;
    place.from = shownFrom + before.size();
    place.fileEnd = fileEnd;
    place.shownFrom = shownFrom;
    place.mark = true;
    view.add(output(end), false, place);
    QCOMPARE(edit.toPlainText(), endText);
    QTRY_COMPARE(edit.verticalScrollBar()->value(), edit.verticalScrollBar()->maximum());
    QCOMPARE(shownPart.last(), (QList<QVariant> {shownFrom, fileEnd}));
    edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum() / 2);
    const QString looked = edit.cursorForPosition(QPoint(1, 1)).block().text();

    constexpr int pieceLines = 500;
    for (int line = 0; line < 3000; line += pieceLines) {
        const QByteArray piece = logLines("before the end", line, pieceLines);
        place.from = shownFrom + before.indexOf(piece);
        place.mark = line % 1000 == 0;
        place.beforeEnd = true;
        view.add(output(piece), line + pieceLines == 3000, place);
    }
    QTRY_VERIFY(!view.isFilling());
    QCOMPARE(edit.toPlainText(), QString::fromLatin1(before) + endText);
    QCOMPARE(edit.cursorForPosition(QPoint(1, 1)).block().text(), looked);
    const auto styled = [&edit](const QTextBlock &block) {
        (void)edit.document()->documentLayout()->blockBoundingRect(block);
        return !block.layout()->formats().isEmpty();
    };
    QVERIFY(!styled(edit.document()->firstBlock()));
    const QTextBlock redLine = edit.document()->findBlockByNumber(3000);
    QCOMPARE(redLine.text(), QStringLiteral("red"));
    QVERIFY(styled(redLine));
}

QTEST_MAIN(TestLastPart)
#include "tst_lastpart.moc"
