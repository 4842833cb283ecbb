/*
 * Drives the text window's find bar by key presses and reads back widget state. The Window helper
 * builds and shows the main window, looks up its parts by object name, and offers find, watch and
 * reload as a reader or the watch's timer would. Each test opens a fresh window, fills the editor
 * directly or through a watched file, and then waits with QTRY for the status label: "N of M", "No
 * matches", a bare count or "Invalid regular expression". The selected line and column tell which
 * match is current, and the editor's extra selections show the highlighting. init gives each test
 * its own temporary directory.
 */
#include "application.h"
#include "tamberlo.h"
#include "testfiles.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <memory>

namespace {

// The window and the parts of it a reader of the text uses, found by name.
struct Window
{
    // Members are set up in declaration order, so window exists before the lookups; a pointer is
    // null if no child has that name, which the first test checks.
    Window()
        : tabs(window.findChild<QTabWidget *>(QStringLiteral("tabWidget")))
        , edit(window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit")))
        , bar(window.findChild<QWidget *>(QStringLiteral("findBar")))
        , field(window.findChild<QLineEdit *>(QStringLiteral("findField")))
        , status(window.findChild<QLabel *>(QStringLiteral("findStatus")))
        , matchCase(window.findChild<QToolButton *>(QStringLiteral("findMatchCase")))
        , regularExpression(window.findChild<QToolButton *>(QStringLiteral("findRegularExpression")))
    {
        // A fixed size keeps the number of lines in view the same from run to run, which the
        // highlight test relies on.
        window.resize(640, 480);
        window.show();
        window.activateWindow();
    }

    // Key events only reach the widgets once the window is active, so each test checks this first.
    [[nodiscard]] bool isActive() { return QTest::qWaitForWindowActive(&window); }

    // Opens the find bar and types a pattern, as a reader would.
    void find(const QString &pattern)
    {
        // Ctrl+F goes to whatever has focus; selecting all first makes the typed pattern replace
        // one already in the field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        field->selectAll();
        QTest::keyClicks(field, pattern);
    }

    void watch(const QString &path)
    {
        // Setting the path alone loads nothing; reload asks for the contents at once instead of
        // waiting for the timer.
        window.setWatchedPath(path);
        reload();
    }
    // What the watch's timer would ask for, at once.
    void reload() { QMetaObject::invokeMethod(&window, "updateViewWithContents"); }

    // The block number is the zero-based line of the cursor.
    [[nodiscard]] int selectedLine() const { return edit->textCursor().block().blockNumber(); }
    [[nodiscard]] int selectedColumn() const
    {
        const QTextCursor cursor = edit->textCursor();
        // Example: a selection starting at position 20 in a line that begins at 14 gives column 6.
        return cursor.selectionStart() - cursor.block().position();
    }

    Tamberlo window;
    QTabWidget *tabs;
    QPlainTextEdit *edit;
    QWidget *bar;
    QLineEdit *field;
    QLabel *status;
    QToolButton *matchCase;
    QToolButton *regularExpression;
};

// %L formats both numbers for the locale, e.g. of(3, 130) is "3 of 130", and larger counts may get
// group separators.
QString of(int number, int count)
{
    return QStringLiteral("%L1 of %L2").arg(number).arg(count);
}

// A log of `lines` lines, "needle" on every 1000th from line 5 on.
QByteArray logLines(int from, int lines)
{
    QByteArray text;
    // A little more than any line's length, so the text is allocated once.
    text.reserve(lines * 80);
    for (int line = from; line < from + lines; ++line) {
        text += "2026-12-11 14:00:00 line " + QByteArray::number(line).rightJustified(7, '0');
        text += line % 1000 == 5 ? " the needle is here\n" : " nothing to see, only filler text ......\n";
    }
    return text;
}

} // namespace

class TestFindBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void opensWithTheSelectionAndClosesBackToTheText();
    void ctrlFOnThePicturePageDoesNothing();
    void caseAndRegularExpression_data();
    void caseAndRegularExpression();
    void keysMoveAndWrapAround();
    void highlightsTheMatchesInView();
    void followsALoadingReloadedAndGrowingFile();
    void followsChangesToTheDocument();
    void followsAnotherDocument();

private:
    // Replaced in init before each test, so no test sees another's files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFindBar::initTestCase()
{
    // Called once, before any window is made.
    setUpApplication();
}

void TestFindBar::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFindBar::opensWithTheSelectionAndClosesBackToTheText()
{
    Window w;
    QVERIFY(w.isActive());
    // Every named part must exist, or the lookups in Window found nothing.
    QVERIFY(w.bar && w.field && w.status && w.matchCase && w.regularExpression);
    QVERIFY(!w.bar->isVisible());
    // Direct children that are fields or buttons need an accessible name; a failure names the
    // widget by its object name.
    for (QWidget *part : w.bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QLineEdit *>(part) || qobject_cast<QAbstractButton *>(part))
            QVERIFY2(!part->accessibleName().isEmpty(), qPrintable(part->objectName()));
    }

    w.edit->setPlainText(QStringLiteral("first line\nsecond line with a word\n"));
    // Selects the last word of the second line, "word", for Ctrl+F to take as its pattern.
    QTextCursor word(w.edit->document()->findBlockByNumber(1));
    word.movePosition(QTextCursor::EndOfBlock);
    word.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
    w.edit->setTextCursor(word);
    QTest::keyClick(w.edit, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w.bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), w.field);
    QCOMPARE(w.field->text(), QStringLiteral("word"));
    QCOMPARE(w.field->selectedText(), QStringLiteral("word"));
    // One match, counted once the pattern came from the selection.
    QTRY_COMPARE(w.status->text(), of(1, 1));

    QTest::keyClick(w.field, Qt::Key_Escape);
    QVERIFY(!w.bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), w.edit);
    // Closing the bar drops every highlight.
    QVERIFY(w.edit->extraSelections().isEmpty());

    // A selection over two lines is no pattern: the last one stays. Ctrl+F
    // works from anywhere in the window while the text is shown.
    w.edit->selectAll();
    w.window.findChild<QPushButton *>(QStringLiteral("pushButton"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w.bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), w.field);
    QCOMPARE(w.field->text(), QStringLiteral("word"));

    // Escape in the text closes the bar as well.
    w.edit->setFocus();
    QTest::keyClick(w.edit, Qt::Key_Escape);
    QVERIFY(!w.bar->isVisible());
}

void TestFindBar::ctrlFOnThePicturePageDoesNothing()
{
    const QString picture = m_dir->filePath(QStringLiteral("plot.png"));
    // Any small valid PNG: a watched picture switches the window to its picture tab, index 1.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(picture, "PNG"));

    Window w;
    QVERIFY(w.isActive());
    // Text in the editor, so there would be something to find if either key acted.
    w.edit->setPlainText(QStringLiteral("text from before"));
    w.watch(picture);
    QTRY_COMPARE(w.tabs->currentIndex(), 1);
    QWidget *area = w.window.findChild<QWidget *>(QStringLiteral("imageScrollArea"));
    area->setFocus();
    QTest::keyClick(area, Qt::Key_F, Qt::ControlModifier);
    // F3 is tried too, since from the text it opens the bar.
    QTest::keyClick(area, Qt::Key_F3);
    QVERIFY(w.bar->isHidden());
    QCOMPARE(QApplication::focusWidget(), area);

    // Back on the text tab, index 0, the same key opens the bar.
    w.tabs->setCurrentIndex(0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w.bar->isVisible());
}

void TestFindBar::caseAndRegularExpression_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("regularExpression");
    QTest::addColumn<QString>("status");

    // "Error" and "ERROR" differ from "error" only in case, and the third line has none: 3 matches
    // ignoring case, 1 with it.
    const QString errors = QStringLiteral("Error: one error\nERROR again\nno mistake here\n");
    QTest::newRow("text, any case") << errors << "error" << false << false << of(1, 3);
    QTest::newRow("text, matching case") << errors << "error" << true << false << of(1, 1);
    QTest::newRow("text, nothing found") << errors << "warning" << false << false << "No matches";
    // "Error", "error" and "ERROR" each end at a word boundary: 3.
    QTest::newRow("expression, any case") << errors << "err(or)?\\b" << false << true << of(1, 3);
    // With case matching, only "ERROR" has five capitals in a row.
    QTest::newRow("expression, matching case") << errors << "[A-Z]{5}" << true << true << of(1, 1);
    // ^ anchors at each line start, so "Error" and "ERROR" match but "one error" does not: 2.
    QTest::newRow("expression anchored to each line") << errors << "^error" << false << true << of(1, 2);
    // Each line is searched on its own, so \s+ cannot cross the newline.
    QTest::newRow("expression never spans a line end")
        << errors << "one error\\s+error" << false << true << "No matches";
    // As text, a.c matches only the two literal ones; as an expression the dot takes "abc" as
    // well: 3.
    QTest::newRow("dot as text") << "a.c abc a.c"
                                 << "a.c" << false << false << of(1, 2);
    QTest::newRow("dot as any character") << "a.c abc a.c"
                                          << "a.c" << false << true << of(1, 3);
    // The unbalanced parenthesis is reported as an invalid expression, while as text it is only a
    // pattern not found.
    QTest::newRow("invalid expression") << errors << "error(" << false << true << "Invalid regular expression";
    QTest::newRow("the same pattern as text") << errors << "error(" << false << false << "No matches";
}

void TestFindBar::caseAndRegularExpression()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(bool, matchCase);
    QFETCH(bool, regularExpression);
    QFETCH(QString, status);

    Window w;
    QVERIFY(w.isActive());
    w.edit->setPlainText(text);
    w.find(pattern);
    // The options count anew at once, for the same pattern.
    w.matchCase->setChecked(matchCase);
    w.regularExpression->setChecked(regularExpression);
    QTRY_COMPARE(w.status->text(), status);
    // Only a match leaves a selection to check; a literal pattern must equal the selected text
    // under the chosen case.
    if (status.contains(QLatin1String(" of "))) {
        const QString selected = w.edit->textCursor().selectedText();
        QVERIFY(!selected.isEmpty());
        if (!regularExpression)
            QCOMPARE(selected.compare(pattern, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive), 0);
    }
}

void TestFindBar::keysMoveAndWrapAround()
{
    Window w;
    QVERIFY(w.isActive());
    w.edit->setPlainText(QStringLiteral("a hit\nhit b\nnone\nc hit hit\n"));
    w.find(QStringLiteral("hit"));
    QTRY_COMPARE(w.status->text(), of(1, 4));
    QCOMPARE(w.selectedLine(), 0);

    struct Step
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int number;
        int line;
        int column;
    };
    // Return, Enter and F3 go forward, with Shift backward; the fourth step wraps from 4 to 1, the
    // fifth from 1 back to 4, and the last again from 1 to 4.
    const Step steps[] = {
        {Qt::Key_Return, Qt::NoModifier, 2, 1, 0},    {Qt::Key_Enter, Qt::NoModifier, 3, 3, 2},
        {Qt::Key_F3, Qt::NoModifier, 4, 3, 6},        {Qt::Key_Return, Qt::NoModifier, 1, 0, 2},
        {Qt::Key_Return, Qt::ShiftModifier, 4, 3, 6}, {Qt::Key_F3, Qt::ShiftModifier, 3, 3, 2},
        {Qt::Key_Enter, Qt::ShiftModifier, 2, 1, 0},  {Qt::Key_F3, Qt::ShiftModifier, 1, 0, 2},
        {Qt::Key_F3, Qt::ShiftModifier, 4, 3, 6},
    };
    for (const Step &step : steps) {
        QTest::keyClick(w.field, step.key, step.modifiers);
        QTRY_COMPARE(w.status->text(), of(step.number, 4));
        QCOMPARE(w.selectedLine(), step.line);
        QCOMPARE(w.selectedColumn(), step.column);
        QCOMPARE(w.edit->textCursor().selectedText(), QStringLiteral("hit"));
    }

    // F3 in the text, with the bar closed, opens it again and goes on.
    QTest::keyClick(w.field, Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), w.edit);
    // From match 4, where the selection was left, the next one wraps round to 1.
    QTest::keyClick(w.edit, Qt::Key_F3);
    QVERIFY(w.bar->isVisible());
    QTRY_COMPARE(w.status->text(), of(1, 4));
    QCOMPARE(w.selectedLine(), 0);
    // From where the reader put the cursor.
    QTextCursor cursor(w.edit->document()->findBlockByNumber(2));
    w.edit->setTextCursor(cursor);
    QTest::keyClick(w.edit, Qt::Key_F3, Qt::ShiftModifier);
    QTRY_COMPARE(w.status->text(), of(2, 4));
}

void TestFindBar::highlightsTheMatchesInView()
{
    Window w;
    QVERIFY(w.isActive());
    QString text;
    // 400 lines with "hit" and "HIT" give 800 matches with case ignored.
    for (int line = 0; line < 400; ++line)
        text += QStringLiteral("line %1 has a hit and a HIT\n").arg(line);
    w.edit->setPlainText(text);
    w.find(QStringLiteral("hit"));
    QTRY_COMPARE(w.status->text(), of(1, 800));

    // Every match in view, none of the hundreds out of it, the current one apart.
    const auto highlights = [&w](int firstLine) -> QString {
        const QList<QTextEdit::ExtraSelection> selections = w.edit->extraSelections();
        const QRect view = w.edit->viewport()->rect();
        // The lines at the view's corners bound what must be highlighted.
        const int first = w.edit->cursorForPosition(view.topLeft()).block().blockNumber();
        const int last = w.edit->cursorForPosition(view.bottomRight()).block().blockNumber();
        // A view starting above firstLine has not yet scrolled to the current match, so the poll
        // tries again.
        if (first < firstLine)
            return QStringLiteral("the view shows line %1").arg(first);
        // The last line is empty.
        if (selections.size() != 2 * (std::min(last, 399) - first + 1))
            return QStringLiteral("%1 highlights for lines %2 to %3").arg(selections.size()).arg(first).arg(last);
        // Counts the highlights in the palette's Highlight brush; there must be one, at the
        // editor's selection.
        int current = 0;
        for (const QTextEdit::ExtraSelection &selection : selections) {
            const int line = selection.cursor.block().blockNumber();
            if (selection.cursor.selectedText().toLower() != QLatin1String("hit") || line < first || line > last)
                return QStringLiteral("a highlight on line %1").arg(line);
            if (selection.format.background() == w.edit->palette().brush(QPalette::Highlight)) {
                ++current;
                if (selection.cursor.selectionStart() != w.edit->textCursor().selectionStart())
                    return QStringLiteral("another current match than the selection");
            } else if (!selection.format.hasProperty(QTextFormat::BackgroundBrush)) {
                return QStringLiteral("a match without a background");
            }
        }
        return current == 1 ? QString() : QStringLiteral("%1 current matches").arg(current);
    };
    // An empty string means every check passed; otherwise QTRY prints what was wrong.
    QTRY_COMPARE(highlights(0), QString());

    // Far down, the highlights are those in view there, the current one with them.
    QTest::keyClick(w.field, Qt::Key_F3, Qt::ShiftModifier);
    QTRY_COMPARE(w.status->text(), of(800, 800));
    QTRY_COMPARE(highlights(300), QString());

    // Scrolling brings the others.
    w.edit->verticalScrollBar()->setValue(100);
    // A scroll value of 100 brings earlier lines into view; the highlights follow the view, not
    // the current match.
    QTRY_VERIFY(w.edit->extraSelections().constFirst().cursor.block().blockNumber() < 200);
    const QList<QTextEdit::ExtraSelection> selections = w.edit->extraSelections();
    QVERIFY(std::none_of(selections.begin(), selections.end(), [&w](const QTextEdit::ExtraSelection &selection) {
        return selection.format.background() == w.edit->palette().brush(QPalette::Highlight);
    }));

    QTest::keyClick(w.field, Qt::Key_Escape);
    // Escape clears them all.
    QVERIFY(w.edit->extraSelections().isEmpty());
}

// The file is long enough to arrive in several pieces and to fill in for a
// while; the reload replaces a long text and the current match is found again.
void TestFindBar::followsALoadingReloadedAndGrowingFile()
{
    constexpr int lines = 130 * 1000;
    const QString path = m_dir->filePath(QStringLiteral("train.log"));
    const QByteArray log = logLines(0, lines);
    // Guards the premise: a much smaller log might arrive in a single piece.
    QVERIFY(log.size() > 9 * 1024 * 1024);
    QVERIFY(TestFiles::write(path, log));

    // Typed before the text comes: the first match is gone to once it is there.
    Window w;
    QVERIFY(w.isActive());
    w.find(QStringLiteral("NEEDLE"));
    // With no text yet nothing matches; case is ignored by default, so NEEDLE will find "needle".
    QTRY_COMPARE(w.status->text(), QStringLiteral("No matches"));
    w.watch(path);
    QTRY_COMPARE_WITH_TIMEOUT(w.status->text(), of(1, 130), 60000);
    QCOMPARE(w.selectedLine(), 5);
    QTest::keyClick(w.field, Qt::Key_Return);
    QTest::keyClick(w.field, Qt::Key_Return);
    QTRY_COMPARE(w.status->text(), of(3, 130));
    QCOMPARE(w.selectedLine(), 2005);

    // Appended lines are counted; the current match stays.
    QVERIFY(TestFiles::append(path, logLines(lines, 5000)));
    w.reload();
    QTRY_COMPARE_WITH_TIMEOUT(w.status->text(), of(3, 135), 60000);
    QCOMPARE(w.selectedLine(), 2005);

    // Rewritten whole, with the match still in its place: its line and column.
    const int column = w.selectedColumn();
    QByteArray rewritten = "a new first line\n" + logLines(1, lines + 5000 - 1) + logLines(lines + 5000, 1000);
    QVERIFY(TestFiles::replace(path, rewritten));
    w.reload();
    QTRY_COMPARE_WITH_TIMEOUT(w.status->text(), of(3, 136), 60000);
    // Scrolling to the top must not change where the next match is taken from.
    w.edit->verticalScrollBar()->setValue(0);
    QTest::keyClick(w.field, Qt::Key_Return);
    QTRY_COMPARE(w.status->text(), of(4, 136));
    QCOMPARE(w.selectedLine(), 3005);
    QCOMPARE(w.selectedColumn(), column);
    QTest::keyClick(w.field, Qt::Key_Return, Qt::ShiftModifier);
    QTRY_COMPARE(w.status->text(), of(3, 136));
    QCOMPARE(w.selectedLine(), 2005);

    // Rewritten with that match gone: the others are counted, none is current,
    // and the next one is the next after the reader's place.
    rewritten.replace("0002005 the needle is here", "0002005 the haystack only");
    QVERIFY(TestFiles::replace(path, rewritten));
    w.reload();
    QTRY_COMPARE_WITH_TIMEOUT(w.status->text(), QStringLiteral("%L1 matches").arg(135), 60000);
    w.edit->setTextCursor(QTextCursor(w.edit->document()->findBlockByNumber(2005)));
    QTest::keyClick(w.field, Qt::Key_Return);
    QTRY_COMPARE(w.status->text(), of(3, 135));
    QCOMPARE(w.selectedLine(), 3005);
}

// What the text view does to the document as a log is written: lines dropped
// from the front, the last line rewritten in place, the text set anew.
void TestFindBar::followsChangesToTheDocument()
{
    Window w;
    QVERIFY(w.isActive());
    // Ten lines "x 0" to "x 9" and a last line with no newline: 11 matches.
    QString text;
    for (int line = 0; line < 10; ++line)
        text += QStringLiteral("x %1\n").arg(line);
    text += QStringLiteral("progress x");
    w.edit->setPlainText(text);
    w.find(QStringLiteral("x"));
    QTRY_COMPARE(w.status->text(), of(1, 11));
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(w.field, Qt::Key_F3);
    QTRY_COMPARE(w.status->text(), of(5, 11));

    QTextDocument *document = w.edit->document();
    QTextCursor front(document);
    front.setPosition(document->findBlockByNumber(3).position(), QTextCursor::KeepAnchor);
    front.removeSelectedText();
    QTRY_COMPARE(w.status->text(), of(2, 8));
    QCOMPARE(w.edit->textCursor().selectedText(), QStringLiteral("x"));
    QCOMPARE(w.selectedLine(), 1);

    // The last line, "progress x", is replaced with three x: 8 - 1 + 3 = 10.
    QTextCursor last(document->lastBlock());
    last.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    last.insertText(QStringLiteral("progress x x x"));
    QTRY_COMPARE(w.status->text(), of(2, 10));
    last.movePosition(QTextCursor::End);
    // Appending " x\nx" adds two matches: 12.
    last.insertText(QStringLiteral(" x\nx"));
    QTRY_COMPARE(w.status->text(), of(2, 12));

    // Cleared and filled again, as a reload of a short text does.
    const QString now = w.edit->toPlainText();
    w.edit->clear();
    QTRY_COMPARE(w.status->text(), QStringLiteral("No matches"));
    QTextCursor(document).insertText(now);
    QTRY_COMPARE(w.status->text(), of(2, 12));
    // The next match is the one after it, wherever the editor's cursor went.
    QTest::keyClick(w.field, Qt::Key_Return);
    QTRY_COMPARE(w.status->text(), of(3, 12));
    QCOMPARE(w.selectedLine(), 2);
}

// The text view gives the editor a fresh document for a long text and
// destroys the old one elsewhere: nothing of the bar may still point into it.
void TestFindBar::followsAnotherDocument()
{
    Window w;
    QVERIFY(w.isActive());
    w.edit->setPlainText(QStringLiteral("one match\nmatch two\nthree match\n"));
    w.find(QStringLiteral("match"));
    QTRY_COMPARE(w.status->text(), of(1, 3));
    QTest::keyClick(w.field, Qt::Key_Return);
    QTRY_COMPARE(w.status->text(), of(2, 3));
    QTRY_VERIFY(!w.edit->extraSelections().isEmpty());

    QTextDocument *old = w.edit->document();
    auto *fresh = new QTextDocument(w.edit);
    // A plain text edit needs a QPlainTextDocumentLayout on any document it is given.
    fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
    fresh->setPlainText(QStringLiteral("match\nmatch two again\nmatch\nmatch\n"));
    // Detached before setDocument and deleted right after, so the bar must have let go of the old
    // document by then.
    old->setParent(nullptr);
    w.edit->setDocument(fresh);
    delete old;
    // Same line, same column, same text: still the current match.
    QTRY_COMPARE(w.status->text(), of(2, 4));
    QTRY_VERIFY(!w.edit->extraSelections().isEmpty());
    // Every highlight now lies in the fresh document.
    for (const QTextEdit::ExtraSelection &selection : w.edit->extraSelections())
        QCOMPARE(selection.cursor.document(), fresh);
    QTest::keyClick(w.field, Qt::Key_Return);
    QTRY_COMPARE(w.status->text(), of(3, 4));
    QCOMPARE(w.selectedLine(), 2);
}

// A full QApplication, since the tests show real widgets and send key events to them.
QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
